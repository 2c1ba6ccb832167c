#include "src/commands/app_lifecycle.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "src/runtime_logging/async_log_writer.h"
#include "src/runtime_logging/semantic_log.h"
#include "tests/support/test_files.h"

namespace {

namespace lifecycle = velquist_lib::commands::app_lifecycle;
namespace rl = velquist_lib::runtime_logging;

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
    EXPECT_EQ(storage.error(), std::string("storage_ready is only available to the main window; caller=") + label);
    auto active = lifecycle::upgrade_acceptance_active(label, nullptr);
    ASSERT_FALSE(active) << label;
    EXPECT_EQ(active.error(),
              std::string("upgrade_acceptance_active is only available to the main window; caller=") + label);
  }
}

TEST(AppLifecycle, StorageReadyWithoutAStartupTracePassesTheTraceError) {
  // This test process began no start-up trace.
  auto storage = lifecycle::storage_ready("main", nullptr);
  ASSERT_FALSE(storage);
  EXPECT_EQ(storage.error(), "process startup trace is unavailable");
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
        if (!rl::start_runtime_log_writer_with(std::move(outputs), core::system_clock())) std::_Exit(3);
        held->wait_entered();
        for (int i = 0; i < queued_lines; ++i) {
          rl::log_semantic_event(rl::SemanticLogKind::lifecycle, "queued line " + std::to_string(i));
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

}  // namespace
