// The dialog service's open-file dialog over the stand-in's scripted
// dialog: the page's filters reach the dialog, and its answer (a cancel, a
// path, a URL, several entries) comes back in the page's form.

#include "src/shell/services/dialog_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/file_dialog.h"
#include "tests/shell/harness.h"

namespace shell {
namespace {

TEST(DialogService, OpenShowsThePagesFiltersAndAnswersInThePagesForm) {
  Builder builder;
  builder.admission(test::admit_all_except());
  builder.service(services::dialog_service());
  test::Harness h(std::move(builder));
  const auto shown_before = platform::standin_file_dialog_requests().size();

  struct Case {
    const char* name;
    core::Json options;
    std::optional<std::vector<platform::FileDialogEntry>> answer;
    core::Json expected;
  };
  const core::Json velqext = {
      {"filters", {{{"name", "Vel Quist Extension"}, {"extensions", {"velqext"}}}}}};
  const Case cases[] = {
      {"a cancel", velqext, std::nullopt, nullptr},
      {"one path", velqext, std::vector<platform::FileDialogEntry>{{"/tmp/a.velqext", ""}},
       "/tmp/a.velqext"},
      {"a URL the dialog gave", core::Json::object(),
       std::vector<platform::FileDialogEntry>{{"", "https://example.com/a.png"}},
       "https://example.com/a.png"},
      {"several, asked for several",
       {{"multiple", true}},
       std::vector<platform::FileDialogEntry>{{"/tmp/a.png", ""}, {"/tmp/b.png", ""}},
       {"/tmp/a.png", "/tmp/b.png"}},
      {"nothing picked of several",
       {{"multiple", true}},
       std::vector<platform::FileDialogEntry>{},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::standin_script_file_dialog_answer(c.answer);
    const auto answered = h.call("plugin:dialog|open", {{"options", c.options}});
    ASSERT_TRUE(answered["ok"]) << answered;
    EXPECT_EQ(answered["value"], c.expected);
  }
  const auto requests = platform::standin_file_dialog_requests();
  ASSERT_EQ(requests.size(), shown_before + std::size(cases));
  const auto& first = requests[shown_before];
  ASSERT_EQ(first.filters.size(), 1U);
  EXPECT_EQ(first.filters[0].name, "Vel Quist Extension");
  EXPECT_EQ(first.filters[0].extensions, std::vector<std::string>{"velqext"});
  EXPECT_FALSE(first.multiple);
  EXPECT_TRUE(requests[shown_before + 3].multiple);
}

TEST(DialogService, OpenRefusesOptionsItCannotReadWithoutShowingADialog) {
  Builder builder;
  builder.admission(test::admit_all_except());
  builder.service(services::dialog_service());
  test::Harness h(std::move(builder));
  const auto shown_before = platform::standin_file_dialog_requests().size();
  struct Case {
    core::Json options;
    std::string error;
  };
  const Case cases[] = {
      {"images",
       "invalid args `options` for command `open`: invalid type: string \"images\", expected an "
       "object"},
      {{{"multiple", "yes"}},
       "invalid args `options` for command `open`: multiple: invalid type: string \"yes\", "
       "expected a boolean"},
      {{{"filters", {{{"name", "Images"}}}}},
       "invalid args `options` for command `open`: each filter needs a name and a list of "
       "extensions"},
      {{{"filters", {{{"name", "Images"}, {"extensions", {"png", 1}}}}}},
       "invalid args `options` for command `open`: a filter's extensions are texts"},
  };
  for (const Case& c : cases) {
    const auto answered = h.call("plugin:dialog|open", {{"options", c.options}});
    EXPECT_FALSE(answered["ok"]) << c.options;
    EXPECT_EQ(answered["value"], c.error);
  }
  EXPECT_EQ(platform::standin_file_dialog_requests().size(), shown_before);
}

}  // namespace
}  // namespace shell
