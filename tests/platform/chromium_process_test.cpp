#include "src/platform/standin/chromium_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "src/platform/standin/process_tree.h"
#include "tests/support/eventually.h"
#include "tests/support/test_files.h"

namespace {

using platform::standin::ChromiumProcess;
using platform::standin::read_process_table;

bool group_runs(int group) {
  for (const auto& entry : read_process_table()) {
    if (entry.group == group && !entry.zombie) return true;
  }
  return false;
}

// A browser whose helpers outlive it: ending its group returns only once
// none of them runs, so a successor on the same profile finds it let go.
TEST(ChromiumProcessGroup, EndingTheGroupWaitsUntilNoneOfItRuns) {
  test_support::TempFolder folder{"velquist-chromium-group-"};
  auto started = ChromiumProcess::start({"/bin/sh", "-c", "sleep 60 & sleep 60 & echo up; wait"},
                                        folder.path() / "browser.log",
                                        [](const platform::standin::ProcessExit&) {});
  ASSERT_TRUE(started) << started.error();
  ChromiumProcess& browser = **started;
  ASSERT_TRUE(test_support::eventually([&] {
    int members = 0;
    for (const auto& entry : read_process_table()) {
      if (entry.group == browser.pid() && !entry.zombie) ++members;
    }
    return members == 3;
  })) << "the browser and its two helpers never ran";

  EXPECT_TRUE(browser.end_group(std::chrono::seconds(30)));
  EXPECT_FALSE(group_runs(browser.pid()));
}

}  // namespace
