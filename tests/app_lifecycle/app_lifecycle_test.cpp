#include "src/app_lifecycle/app_lifecycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "src/desktop_app_identity/storage_roots.h"
#include "src/runtime_logging/async_log_writer.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/startup_diagnostics/startup_trace.h"
#include "src/window_behaviour/window_state_saver.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"
#include "tests/support/test_files.h"

namespace {

namespace lifecycle = velquist_lib::commands::app_lifecycle;
namespace rl = velquist_lib::runtime_logging;
namespace sd = velquist_lib::startup_diagnostics;

// Appends each message to a file; the first write waits until released, so
// the test can queue lines behind a busy writer.
class HeldFileOutputs final : public rl::LogOutputs {
 public:
  explicit HeldFileOutputs(const std::filesystem::path& file) : file_(file, std::ios::app) {}
  bool enabled(rl::LogLevel, std::string_view) const override { return true; }
  void write(const rl::LogRecord& record) override {
    std::unique_lock guard(lock_);
    entered_ = true;
    released_.notify_all();
    released_.wait(guard, [&] { return !holding_; });
    file_ << record.message << std::endl;
  }
  void flush() override {}
  // Waits until the writer thread holds in its first write.
  void wait_entered() {
    std::unique_lock guard(lock_);
    released_.wait(guard, [&] { return entered_; });
  }
  void release() {
    std::lock_guard guard(lock_);
    holding_ = false;
    released_.notify_all();
  }

 private:
  std::ofstream file_;  // writer thread only
  std::mutex lock_;
  std::condition_variable released_;
  bool holding_ = true;   // guarded by lock_
  bool entered_ = false;  // guarded by lock_
};

TEST(AppLifecycle, ReadinessCommandsAreTheMainWindowsOnly) {
  for (const char* label : {"translation", "capsule", "ocr", ""}) {
    auto storage = lifecycle::storage_ready(label, nullptr);
    ASSERT_FALSE(storage) << label;
    EXPECT_EQ(storage.error(),
              std::string("storage_ready is only available to the main window; caller=") + label);
    auto active = lifecycle::upgrade_acceptance_active(label, nullptr);
    ASSERT_FALSE(active) << label;
    EXPECT_EQ(
        active.error(),
        std::string("upgrade_acceptance_active is only available to the main window; caller=") +
            label);
  }
}

TEST(AppLifecycle, StorageReadyWithoutAStartupTracePassesTheTraceError) {
  // This test process began no start-up trace.
  auto storage = lifecycle::storage_ready("main", nullptr);
  ASSERT_FALSE(storage);
  EXPECT_EQ(storage.error(), "process startup trace is unavailable");
}

// A page that reports its storage again and again (every reload does) fills
// the trace; once it is full the command still answers.
TEST(AppLifecycle, StorageReadyAnswersOnceTheStartupTraceIsFull) {
  VQ_IN_OWN_PROCESS({
    test_support::TempFolder folder("velquist-trace-");
    auto& trace = sd::process_startup_trace();
    ASSERT_TRUE(trace.begin(folder.root(), {"velquist"}, sd::StartupBuildIdentity{}, "1:init"));
    int answered = 0;
    // The trace holds 65536 bytes: a few thousand calls fill it many times over.
    for (int i = 0; i < 3000; ++i) {
      auto storage = lifecycle::storage_ready("main", nullptr);
      ASSERT_TRUE(storage) << "call " << i << ": " << storage.error();
      ++answered;
    }
    EXPECT_EQ(answered, 3000);
    EXPECT_EQ(trace.record(sd::StartupPhase::storage_ready).error(),
              "startup trace reached its size limit");
  });
}

// The acceptance run ends the process from storage_ready; the lines still
// queued in the log writer reach the file before it ends.
TEST(AppLifecycle, StorageReadyInAcceptanceRunDrainsTheLogBeforeEnding) {
  test_support::TempFolder folder("velquist-acceptance-");
  const auto log_file = folder.root() / "log.txt";
  constexpr int queued_lines = 20;
  // Forked without a fresh start, so the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        auto outputs = std::make_unique<HeldFileOutputs>(log_file);
        HeldFileOutputs* held = outputs.get();
        if (!rl::start_runtime_log_writer_with(std::move(outputs), core::system_clock()))
          std::_Exit(3);
        held->wait_entered();
        for (int i = 0; i < queued_lines; ++i) {
          rl::log_semantic_event(rl::SemanticLogKind::lifecycle,
                                 "queued line " + std::to_string(i));
        }
        // The writer is released once a flush is asked for behind the queued lines.
        const std::size_t before_flush = rl::runtime_log_writer()->queued();
        std::thread([held, before_flush] {
          while (rl::runtime_log_writer()->queued() <= before_flush) std::this_thread::yield();
          held->release();
        }).detach();
        velquist_lib::UpgradeAcceptanceSession session(folder.root(), ".");
        (void)lifecycle::storage_ready("main", &session);
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(0), "");
  const auto lines = test_support::lines_of(test_support::read_bytes(log_file));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("queued line " + std::to_string(queued_lines - 1)), std::string::npos)
      << "the last queued line was lost; " << lines.size() << " lines written";
}

TEST(AppLifecycle, NoAcceptanceRunMeansInactive) {
  auto active = lifecycle::upgrade_acceptance_active("main", nullptr);
  ASSERT_TRUE(active);
  EXPECT_EQ(*active, false);
}

core::Json acceptance_report(const std::filesystem::path& root) {
  return core::Json::parse(test_support::read_bytes(root / "native-report.json"));
}

TEST(AppLifecycle, AcceptanceStartupCommandsAreTheMainWindowsOnlyEvenWithoutARun) {
  for (const char* label : {"translation", "capsule", ""}) {
    auto progress = lifecycle::upgrade_acceptance_startup_progress(label, "local", nullptr);
    ASSERT_FALSE(progress) << label;
    EXPECT_EQ(
        progress.error(),
        std::string(
            "upgrade_acceptance_startup_progress is only available to the main window; caller=") +
            label);
    auto failed = lifecycle::upgrade_acceptance_startup_failed(
        label, "upgrade_acceptance_renderer_bootstrap_failed", std::nullopt, nullptr);
    ASSERT_FALSE(failed) << label;
    EXPECT_EQ(
        failed.error(),
        std::string(
            "upgrade_acceptance_startup_failed is only available to the main window; caller=") +
            label);
  }
}

TEST(AppLifecycle, StartupProgressListsEachFinishedOwnerOnceInByteOrder) {
  test_support::TempFolder folder("velquist-acceptance-");
  velquist_lib::UpgradeAcceptanceSession session(folder.root(),
                                                 ".storage-profiles/compatibility/generation-3");
  for (const char* owner : {"sqlite", "local", "sqlite"}) {
    auto progress = lifecycle::upgrade_acceptance_startup_progress("main", owner, &session);
    ASSERT_TRUE(progress) << owner << ": " << progress.error();
    EXPECT_TRUE(progress->is_null());
  }
  const core::Json report = acceptance_report(folder.root());
  EXPECT_EQ(report["stage"], "startup");
  EXPECT_EQ(report["status"], "started");
  EXPECT_TRUE(report["code"].is_null());
  EXPECT_EQ(report["detail"], "completedStorageOwners=local,sqlite");
  EXPECT_EQ(report["durableRootRelative"], ".storage-profiles/compatibility/generation-3");
}

TEST(AppLifecycle, StartupProgressRefusesAnUnknownOwnerWithOrWithoutARun) {
  test_support::TempFolder folder("velquist-acceptance-");
  velquist_lib::UpgradeAcceptanceSession session(folder.root(), ".");
  for (velquist_lib::UpgradeAcceptanceSession* given :
       {static_cast<velquist_lib::UpgradeAcceptanceSession*>(nullptr), &session}) {
    for (const char* owner : {"Local", "history", ""}) {
      auto progress = lifecycle::upgrade_acceptance_startup_progress("main", owner, given);
      ASSERT_FALSE(progress) << owner;
      EXPECT_EQ(progress.error(), "upgrade_acceptance_storage_owner_invalid");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.root() / "native-report.json"));
  // Outside a run a known owner changes nothing.
  auto quiet = lifecycle::upgrade_acceptance_startup_progress("main", "credentials", nullptr);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->is_null());
}

TEST(AppLifecycle, StartupFailedChecksItsCodeAndDetailBeforeAnythingElse) {
  struct Case {
    const char* name;
    std::string code;
    std::optional<std::string> detail;
    std::optional<std::string> error;  // none: accepted (outside a run it answers null)
  };
  const Case cases[] = {
      {"renderer bootstrap without detail", "upgrade_acceptance_renderer_bootstrap_failed",
       std::nullopt, std::nullopt},
      {"storage with 2048 bytes", "upgrade_acceptance_storage_initialization_failed",
       std::string(2048, 'x'), std::nullopt},
      {"2049 bytes of detail", "upgrade_acceptance_storage_initialization_failed",
       std::string(2049, 'x'), "upgrade_acceptance_failure_detail_invalid"},
      {"a NUL in the detail", "upgrade_acceptance_renderer_bootstrap_failed",
       std::string("a\0b", 3), "upgrade_acceptance_failure_detail_invalid"},
      {"an unknown code", "upgrade_acceptance_migration_failed", std::nullopt,
       "upgrade_acceptance_failure_code_invalid"},
  };
  for (const Case& c : cases) {
    auto failed = lifecycle::upgrade_acceptance_startup_failed("main", c.code, c.detail, nullptr);
    if (c.error) {
      ASSERT_FALSE(failed) << c.name;
      EXPECT_EQ(failed.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(failed) << c.name << ": " << failed.error();
      EXPECT_TRUE(failed->is_null()) << c.name;
    }
  }
}

TEST(AppLifecycle, StartupFailedInAnAcceptanceRunReportsAndEndsWithOne) {
  test_support::TempFolder folder("velquist-acceptance-");
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        velquist_lib::UpgradeAcceptanceSession session(folder.root(), ".");
        (void)lifecycle::upgrade_acceptance_startup_failed(
            "main", "upgrade_acceptance_storage_initialization_failed",
            std::string("sqlite open failed"), &session);
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  const core::Json report = acceptance_report(folder.root());
  EXPECT_EQ(report["stage"], "startup");
  EXPECT_EQ(report["status"], "failed");
  EXPECT_EQ(report["code"], "upgrade_acceptance_storage_initialization_failed");
  EXPECT_EQ(report["detail"], "sqlite open failed");
  EXPECT_EQ(report["durableRootRelative"], ".");
}

TEST(AppLifecycle, StartupFailedWhoseReportCannotBeWrittenEndsWithTwo) {
  test_support::TempFolder folder("velquist-acceptance-");
  const auto missing_root = folder.root() / "gone";
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        velquist_lib::UpgradeAcceptanceSession session(missing_root, ".");
        (void)lifecycle::upgrade_acceptance_startup_failed(
            "main", "upgrade_acceptance_renderer_bootstrap_failed", std::nullopt, &session);
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(2), "upgrade_acceptance_report_failed:");
}

}  // namespace

namespace {

// An exit request is one observed line at info; the webview processes are
// listed only when the webview runtime is traced; a placement that cannot be
// saved is reported and does not hold the exit back.
TEST(AppLifecycle, ExitPreparationObservesListsWhenTracedAndExitsWhateverTheSave) {
  struct Case {
    rl::LogLevelFilter level;
    std::vector<std::string> lines;  // each "[webview-lifecycle]" line, up to its appPid
  };
  const std::string observed = "[webview-lifecycle] event=exit_requested state=observed appPid=";
  const std::string captured = "[webview-lifecycle] event=exit_requested state=captured appPid=";
  const Case cases[] = {
      {rl::LogLevelFilter::info, {observed}},
      {rl::LogLevelFilter::trace, {observed, captured}},
  };
  for (const Case& c : cases) {
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(c.level);
      static test_support::TempFolder local;
      ASSERT_EQ(::setenv("LOCALAPPDATA", local.path().c_str(), 1), 0);
      // The process scan compares with the program's own webview folder.
      ASSERT_TRUE(
          velquist_lib::desktop_app_identity::process_storage_roots().initialize_storage_roots(
              "com.velquist"));
      shell::test::Harness harness(shell::Builder{}, {});
      harness.app->manage<velquist_lib::commands::window::WindowStateSaver>(
          velquist_lib::commands::window::WindowStateSaver{[](shell::App&) -> core::Status {
            return core::fail(std::string("write .window-state.json: disk full"));
          }});
      lifecycle::prepare_application_exit(*harness.app);
      EXPECT_EQ(harness.app->run(), 0) << "the exit went on";

      const std::string pid = std::to_string(::getpid());
      std::vector<std::string> lines;
      bool save_failure_seen = false;
      std::string all;
      for (const auto& record : logger.records()) {
        // Each line from its own text on, after the semantic kind's lead.
        const auto at = record.message.find('[');
        const std::string text = at == std::string::npos ? "" : record.message.substr(at);
        all += record.message + "\n";
        if (text.starts_with("[webview-lifecycle]")) {
          EXPECT_EQ(record.target, "velquist_lib::webview_runtime");
          lines.push_back(text.substr(0, text.find("appPid=") + 7));
          EXPECT_NE(text.find("appPid=" + pid), std::string::npos) << text;
          if (text.starts_with(captured)) {
            EXPECT_NE(text.find(" processCount="), std::string::npos) << text;
            EXPECT_NE(text.find(" truncated=false processes=["), std::string::npos) << text;
          }
        }
        if (text == "[window-state] save before exit failed: write .window-state.json: disk full") {
          EXPECT_EQ(record.target, "velquist_lib");
          save_failure_seen = true;
        }
      }
      EXPECT_EQ(lines, c.lines) << all;
      EXPECT_TRUE(save_failure_seen) << all;
    });
  }
}

}  // namespace
