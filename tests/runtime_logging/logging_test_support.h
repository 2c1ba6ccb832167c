#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "src/runtime_logging/log_outputs.h"
#include "src/runtime_logging/logger.h"
#include "tests/support/test_files.h"

// Runs `body` in a child process: for tests of process-wide logging state
// (the installed logger is set once per process). The child's failures are
// printed with its output.
#define VQ_IN_OWN_PROCESS(...) \
  ::velquist_lib::runtime_logging::testing::run_in_own_process([&] __VA_ARGS__)

namespace velquist_lib::runtime_logging::testing {

template <class Body>
void run_in_own_process(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          body();
        }
        int failed = 0;
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& result = results.GetTestPartResult(i);
          if (!result.failed()) continue;
          ++failed;
          std::fprintf(stderr, "%s:%d: Failure\n%s\n",
                       result.file_name() ? result.file_name() : "?", result.line_number(),
                       result.message());
        }
        std::fflush(nullptr);
        test_support::remove_live_temp_folders();
        std::_Exit(failed > 0 ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

struct CapturedRecord {
  LogLevel level;
  std::string target;
  std::string message;
  std::optional<std::string> module_path;
  std::optional<std::string> file;
};

inline CapturedRecord capture(const LogRecord& record) {
  CapturedRecord out{record.level, std::string(record.target), std::string(record.message),
                     std::nullopt, std::nullopt};
  if (record.module_path) out.module_path = std::string(*record.module_path);
  if (record.file) out.file = std::string(*record.file);
  return out;
}

// A logger that keeps every record it is given.
class CapturingLogger final : public Logger {
 public:
  explicit CapturingLogger(LogLevelFilter filter = LogLevelFilter::trace) : filter_(filter) {}
  bool enabled(LogLevel level, std::string_view) const override {
    return level_passes(level, filter_);
  }
  void log(const LogRecord& record) override {
    std::lock_guard guard(lock_);
    records_.push_back(capture(record));
  }
  void flush() override {}
  std::vector<CapturedRecord> records() const {
    std::lock_guard guard(lock_);
    return records_;
  }

 private:
  LogLevelFilter filter_;
  mutable std::mutex lock_;
  std::vector<CapturedRecord> records_;
};

// Outputs that keep the records, and can hold the writer thread inside
// write() until released, so tests fill the queue behind it.
class HoldingOutputs final : public LogOutputs {
 public:
  explicit HoldingOutputs(LogLevelFilter filter = LogLevelFilter::trace) : filter_(filter) {}

  bool enabled(LogLevel level, std::string_view) const override {
    return level_passes(level, filter_);
  }
  void write(const LogRecord& record) override {
    std::unique_lock guard(lock_);
    records_.push_back(capture(record));
    ++writes_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !holding_; });
  }
  void flush() override {
    std::lock_guard guard(lock_);
    ++flushes_;
  }

  void hold() {
    std::lock_guard guard(lock_);
    holding_ = true;
  }
  void release() {
    std::lock_guard guard(lock_);
    holding_ = false;
    changed_.notify_all();
  }
  // Waits until the writer thread has entered write() `count` times in all.
  void wait_for_writes(std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return writes_ >= count; });
  }
  std::vector<CapturedRecord> records() const {
    std::lock_guard guard(lock_);
    return records_;
  }
  std::size_t writes() const {
    std::lock_guard guard(lock_);
    return writes_;
  }

 private:
  LogLevelFilter filter_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::size_t writes_ = 0;
  std::size_t flushes_ = 0;
  std::vector<CapturedRecord> records_;
};

// A unique temporary folder, removed with everything in it.
class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("vq-log-test-") {}
};

inline std::string read_all(const std::filesystem::path& path) {
  return test_support::read_bytes(path);
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  return test_support::lines_of(read_all(path));
}

}  // namespace velquist_lib::runtime_logging::testing
