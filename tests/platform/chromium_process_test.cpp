#include "src/platform/standin/chromium_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "src/platform/standin/process_tree.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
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

// The browser aborts at start when its single-instance socket's path under
// TMPDIR does not fit a socket address; a person's long TMPDIR must not stop
// the program, and a short one is the browser's as it is.
TEST(ChromiumProcessEnvironment, ALongTemporaryFolderIsNotPassedToTheBrowser) {
  test_support::TempFolder folder{"velquist-chromium-env-"};
  const std::string long_folder = "/var/tmp/" + std::string(80, 'l');
  struct Case {
    std::string tmpdir;
    std::string seen;
  };
  for (const Case& c : {Case{"/var/tmp/short", "/var/tmp/short"}, Case{long_folder, "/tmp"}}) {
    SCOPED_TRACE(c.tmpdir);
    test_support::ScopedVariable tmpdir("TMPDIR", c.tmpdir);
    const fs::path log = folder.path() / "browser.log";
    auto started = ChromiumProcess::start({"/bin/sh", "-c", "echo \"[$TMPDIR]\""}, log,
                                          [](const platform::standin::ProcessExit&) {});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE((*started)->wait_for_exit(std::chrono::seconds(30)));
    EXPECT_EQ(test_support::read_bytes(log), "[" + c.seen + "]\n");
  }
}

}  // namespace
