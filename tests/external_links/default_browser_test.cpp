#include "src/external_links/default_browser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/core/clock.h"
#include "src/platform/shell_open.h"
#include "src/platform/standin/desktop/default_browser_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/faults.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace velquist_lib::external_links {
namespace {

using platform::standin::DefaultBrowserRecord;

// Both paths contain spaces, so the commands built from them quote the program, and splitting a
// command must keep the quoted part as one word.
const std::string chrome = R"(C:\Program Files\Google\Chrome\Application\chrome.exe)";
const std::string firefox = R"(C:\Program Files\Mozilla Firefox\firefox.exe)";

// A fresh desktop whose default browser is `record`, and the stand-in's record
// of what was started.
struct World {
  explicit World(std::optional<DefaultBrowserRecord> record) {
    if (record) platform::standin::default_browser_model(scope.desktop()).set_record(*record);
    // The request list can already hold entries from earlier worlds, so remember its length and
    // report only what comes after it.
    before = platform::standin_open_requests().size();
  }
  // The starts made since, as "program|arg|arg".
  std::vector<std::string> started() const {
    std::vector<std::string> out;
    const auto requests = platform::standin_open_requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      // Requests of other kinds share the list and are passed over.
      if (requests[i].value("op", "") != "start_process") continue;
      std::string line = requests[i].value("program", "");
      for (const auto& arg : requests[i]["args"]) line += "|" + arg.get<std::string>();
      out.push_back(line);
    }
    return out;
  }
  // The order of these members matters: the variable needs the folder's path, and the desktop
  // scope needs the clock and is built once the variable is set. They go away in reverse order.
  test_support::TempFolder folder;
  test_support::ScopedVariable standin_root{"VELQUIST_STANDIN_ROOT", folder.root().string()};
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  std::size_t before = 0;
};

TEST(DefaultBrowser, TheDefaultBrowserOpensWithNoPageAndSearchesInItsOwnSyntax) {
  struct Case {
    const char* name;
    // No record and an empty record differ: the first keeps the model's own browser, while
    // DefaultBrowserRecord{} describes a desktop with no association, where the lookup fails.
    std::optional<DefaultBrowserRecord> browser;  // none: the model's Edge
    const char* query;                            // null: open_default_browser
    const char* failure;                          // null: started
    std::vector<std::string> started;
  };
  const std::string edge = *platform::standin::model_edge_browser().executable;
  // A search replaces each placeholder that is a whole argument, so "%l %1" with the query q gives
  // "? q" twice. The query is trimmed at its ends and stays one argument: "  cats and dogs "
  // becomes "? cats and dogs". Firefox gets -search and the plain query instead, yet its command
  // must still be registered. The blank query is paired with an empty record to show that the
  // query is checked before the browser is looked up.
  const Case cases[] = {
      {"open Edge", std::nullopt, nullptr, nullptr, {edge}},
      {"search with Edge: --single-argument dropped",
       std::nullopt,
       "  cats and dogs ",
       nullptr,
       {edge + "|? cats and dogs"}},
      {"Firefox takes -search whatever its command",
       DefaultBrowserRecord{firefox, "\"" + firefox + "\" -osint -url \"%1\""},
       "cats",
       nullptr,
       {firefox + "|-search|cats"}},
      {"a %L placeholder, twice",
       DefaultBrowserRecord{chrome, "\"" + chrome + "\" --new-window %l %1"},
       "q",
       nullptr,
       {chrome + "|--new-window|? q|? q"}},
      {"an embedded placeholder",
       DefaultBrowserRecord{chrome, "\"" + chrome + "\" --url=%1"},
       "q",
       "Default browser command uses an unsupported embedded target placeholder",
       {}},
      {"an embedded %L passes on, but there is no placeholder",
       DefaultBrowserRecord{chrome, "\"" + chrome + "\" --url=%L"},
       "q",
       "Default browser command is missing the target placeholder",
       {}},
      {"a blank query asks nothing",
       DefaultBrowserRecord{},
       " \t ",
       "Default browser search query is empty",
       {}},
      {"no https association",
       DefaultBrowserRecord{},
       nullptr,
       "Failed to query default browser executable size: HRESULT 0x80070483",
       {}},
      {"no command, even for Firefox",
       DefaultBrowserRecord{firefox, std::nullopt},
       "q",
       "Failed to query default browser command size: HRESULT 0x80070483",
       {}},
      {"an empty executable",
       DefaultBrowserRecord{"  ", "x %1"},
       nullptr,
       "Default browser executable is empty",
       {}},
  };
  for (const Case& c : cases) {
    // A new World for each case keeps records and starts from carrying over.
    World world(c.browser);
    const core::Status done =
        c.query == nullptr ? open_default_browser() : search_default_browser(c.query);
    if (c.failure == nullptr) {
      EXPECT_TRUE(done) << c.name << ": " << done.error();
    } else {
      // error() is read next, so a call that wrongly succeeded must stop the test here.
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), c.failure) << c.name;
    }
    // Compared after failures too, where the expected list is empty.
    EXPECT_EQ(world.started(), c.started) << c.name;
  }
}

TEST(DefaultBrowser, SystemFailuresNameTheQueryAndTheStart) {
  struct Case {
    const char* call;
    std::uint32_t code;
    const char* failure;
  };
  // The two calls report errors differently: the association query returns an HRESULT, shown in
  // hex, while CreateProcessW leaves a system error code, shown as its message and decimal number.
  const Case cases[] = {
      {"AssocQueryStringW", 0x80070002u,
       "Failed to query default browser executable size: HRESULT 0x80070002"},
      {"CreateProcessW", 5, "Failed to open default browser: Access is denied. (os error 5)"},
  };
  for (const Case& c : cases) {
    World world(std::nullopt);
    // The fault is set on this World's desktop, so the World has to exist first.
    world.scope->faults().fail_next(c.call, c.code);
    const core::Status done = open_default_browser();
    ASSERT_FALSE(done) << c.call;
    EXPECT_EQ(done.error(), c.failure);
    EXPECT_TRUE(world.started().empty());
  }
  // A program that is not installed: the model has only the browsers its record names.
  World world(DefaultBrowserRecord{chrome, std::nullopt});
  // Started directly, because going through the record would launch its own browser and not this
  // path. The last argument becomes the start of the error text, followed by the system's message
  // for error 2.
  const core::Status started =
      start_default_browser_process(R"(C:\gone\browser.exe)", {}, "Failed to open default browser");
  ASSERT_FALSE(started);
  EXPECT_EQ(
      started.error(),
      "Failed to open default browser: The system cannot find the file specified. (os error 2)");
}

}  // namespace
}  // namespace velquist_lib::external_links
