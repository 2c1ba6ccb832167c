// The installer's exit signal at start: armed or not, the log is the only
// word of it.
#include "src/lib/installer_exit_signal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/files.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"
#include "tests/support/test_files.h"

namespace velquist_lib {
namespace {

namespace rl = runtime_logging;

std::vector<std::string> installer_lines(const rl::testing::CapturingLogger& logger) {
  std::vector<std::string> lines;
  for (const auto& record : logger.records()) {
    // Each record leads with its semantic kind.
    const std::size_t tag = record.message.find("[installer]");
    if (tag != std::string::npos) lines.push_back(record.message.substr(tag));
  }
  return lines;
}

TEST(InstallerExitSignal, ArmedOrNotTheStartSaysSo) {
  struct Case {
    const char* name;
    const char* identifier;
    bool root_available;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"armed", "com.velquist", true, {"[installer] dedicated exit signal ready"}},
      {"no local data folder",
       "com.velquist",
       false,
       {"[installer] dedicated exit signal unavailable: local data folder unavailable"}},
      {"another identity arms nothing", "com.velquist.dev", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(rl::LogLevelFilter::trace);
      test_support::TempFolder folder("velquist-installer-exit-");
      const std::filesystem::path root = folder.root() / "local";
      InstallerExitSignalInputs inputs;
      inputs.app_identifier = c.identifier;
      inputs.resolve_local_data_root = [&]() -> core::Result<std::filesystem::path> {
        if (!c.root_available) return core::fail(std::string("local data folder unavailable"));
        return root;
      };
      shell::test::Harness h(shell::Builder{});
      install_installer_exit_signal(*h.app, inputs);
      EXPECT_EQ(installer_lines(logger), c.lines);
      // Armed, the event's name is published for the companion to read.
      EXPECT_EQ(std::filesystem::exists(root / installer_exit_signal_file),
                c.lines.size() == 1 && c.root_available);
    });
  }
}

// The account's SID is read step by step; the step that failed is named.
TEST(InstallerExitSignal, AnUnreadableAccountNamesTheStepThatFailed) {
  const std::string denied = "Access is denied. (os error 5)";
  const struct {
    const char* fault;
    std::string cause;
  } cases[] = {
      {"OpenProcessToken", "open process token: " + denied},
      {"GetTokenInformation", "query token user: " + denied},
      {"ConvertSidToStringSidW", "format token user SID: " + denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(rl::LogLevelFilter::trace);
      core::ManualClock clock;
      platform::standin::DesktopScope scope{clock};
      scope->faults().fail_next(c.fault, platform::error_code::access_denied);
      test_support::TempFolder folder("velquist-installer-exit-");
      const std::filesystem::path root = folder.root() / "local";
      InstallerExitSignalInputs inputs;
      inputs.app_identifier = "com.velquist";
      inputs.resolve_local_data_root = [&]() -> core::Result<std::filesystem::path> {
        return root;
      };
      shell::test::Harness h(shell::Builder{});
      install_installer_exit_signal(*h.app, inputs);
      EXPECT_EQ(
          installer_lines(logger),
          std::vector<std::string>{"[installer] dedicated exit signal unavailable: " + c.cause});
      EXPECT_FALSE(std::filesystem::exists(root / installer_exit_signal_file));
    });
  }
}

}  // namespace
}  // namespace velquist_lib
