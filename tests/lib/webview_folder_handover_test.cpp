/*
 * Drives the retry around environment creation with a scripted factory in place of a browser. The
 * first test runs short scripts and checks the outcome, the number of calls and the error handed
 * back; the second keeps the folder held past the limit and checks that the wait ends with that
 * error.
 */
#include "src/lib/webview_folder_handover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/webview_user_data.h"

namespace {

using velquist_lib::create_environment_once_folder_free;
using velquist_lib::WebviewFolderWait;

// The suffix makes this longer than the bare constant, so matching by equality would fail the
// waiting cases.
const std::string held_text = std::string(platform::webview_user_data_folder_in_use_text) + ": /p";

// A factory that fails with the given texts in turn, then would make an
// environment (none is needed to tell a success: the count says it).
struct ScriptedFactory {
  std::vector<std::string> failures;
  int calls = 0;
  core::Result<std::shared_ptr<platform::WebviewEnvironment>> operator()(
      const platform::WebviewEnvironmentOptions&) {
    // Counts the successful call too: two failures, then success, give 3.
    const auto index = static_cast<std::size_t>(calls++);
    if (index < failures.size()) return core::fail(failures[index]);
    // A null pointer still counts as success, since the tests look only at has_value().
    return std::shared_ptr<platform::WebviewEnvironment>();
  }
};

TEST(WebviewFolderHandover, OnlyAFolderHeldElsewhereIsWaitedForAndOnlyUpToTheLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> failures;
    bool created;
    int calls;
  };
  const WebviewFolderWait quick{std::chrono::milliseconds(200), std::chrono::milliseconds(1)};
  for (const Case& c : {
           Case{"free at once", {}, true, 1},
           Case{"let go after two tries", {held_text, held_text}, true, 3},
           Case{"another failure is the creation's own", {"the browser did not start"}, false, 1},
           Case{"held, then another failure", {held_text, "the browser did not start"}, false, 2},
       }) {
    ScriptedFactory factory{c.failures};
    // Captured by reference so that the calls are counted in this factory, which is read below.
    auto created = create_environment_once_folder_free(
        {}, [&](platform::WebviewEnvironmentOptions o) { return factory(o); }, quick);
    EXPECT_EQ(created.has_value(), c.created) << c.name;
    EXPECT_EQ(factory.calls, c.calls) << c.name;
    if (!c.created) {
      // For held, then another failure, this is the second text, not held_text.
      EXPECT_EQ(created.error(), c.failures.back()) << c.name;
    }
  }
}

TEST(WebviewFolderHandover, AFolderStillHeldAtTheLimitGivesTheHeldFolderError) {
  // Far more failures than 50 ms allows at 5 ms apart, so the script cannot run out and succeed.
  ScriptedFactory factory{std::vector<std::string>(100000, held_text)};
  const auto started = std::chrono::steady_clock::now();
  auto created = create_environment_once_folder_free(
      {}, [&](platform::WebviewEnvironmentOptions o) { return factory(o); },
      {std::chrono::milliseconds(50), std::chrono::milliseconds(5)});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), held_text);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  EXPECT_GT(factory.calls, 1);
}

}  // namespace
