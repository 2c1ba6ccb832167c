#include "src/observability/panic_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "src/core/thread.h"
#include "src/runtime_logging/logger.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace velquist_lib::observability {
namespace {

using runtime_logging::testing::CapturingLogger;
using runtime_logging::testing::read_all;
using runtime_logging::testing::TempFolder;

std::size_t occurrences_in(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(PanicLog, FaultsOnNamedAndUnnamedThreadsAreLoggedAndRecorded) {
  VQ_IN_OWN_PROCESS({
    static CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    TempFolder folder;
    const auto logs_dir = folder.path() / "local" / "logs";
    std::vector<std::string> phases;
    core::ManualClock clock(1'700'000'123'456);
    PanicLogHookContext context;
    context.record_startup_trace_phase = [&](std::string_view phase) {
      phases.emplace_back(phase);
    };
    context.resolve_logs_dir = [&]() -> core::Result<std::filesystem::path> { return logs_dir; };
    context.clock = &clock;
    install_panic_log_hook(context);

    auto named = core::spawn_named_thread(
        "vq-test-worker", [] { core::panic("lost C:\\Users\\me\\secret.txt token=abc"); });
    ASSERT_TRUE(named);
    EXPECT_FALSE(named->join());  // the panic comes back as its record
    std::thread unnamed([] { (void)core::run_in_panic_boundary("", [] { throw 42; }); });
    unnamed.join();

    EXPECT_EQ(phases, (std::vector<std::string>{"panic", "panic"}));
    const auto records = logger.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, runtime_logging::LogLevel::error);
    EXPECT_TRUE(records[0].message.starts_with(
        "semanticKind=terminal-failure [panic] thread='vq-test-worker' at "))
        << records[0].message;
    EXPECT_NE(records[0].message.find(" \u2014 lost <path> token=<redacted>"), std::string::npos);
    EXPECT_NE(records[0].message.find(" backtrace: #0 "), std::string::npos);  // one line
    EXPECT_NE(records[1].message.find(
                  "[panic] thread='<unnamed>' at <unknown> \u2014 <non-string panic payload>"),
              std::string::npos);

    const std::string panic_log = read_all(logs_dir / "panic.log");
    EXPECT_TRUE(panic_log.starts_with("[unix_ts=1700000123] [panic] thread='vq-test-worker' at "))
        << panic_log;
    EXPECT_EQ(occurrences_in(panic_log, "[unix_ts=1700000123] [panic] thread="), 2u);
    EXPECT_NE(panic_log.find("\n\n[unix_ts=1700000123] [panic] thread='<unnamed>'"),
              std::string::npos);
    EXPECT_TRUE(panic_log.ends_with("\n\n"));
    EXPECT_EQ(panic_log.find("secret.txt"), std::string::npos);
  });
}

TEST(PanicLog, LogsEvenWhenTheFolderCannotBeMade) {
  VQ_IN_OWN_PROCESS({
    static CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    TempFolder folder;
    std::ofstream(folder.path() / "file") << "x";
    PanicLogHookContext context;
    context.resolve_logs_dir = [&]() -> core::Result<std::filesystem::path> {
      return folder.path() / "file" / "logs";
    };
    install_panic_log_hook(context);
    (void)core::run_in_panic_boundary("worker", [] { throw std::runtime_error("boom"); });
    ASSERT_EQ(logger.records().size(), 1u);
    EXPECT_NE(logger.records()[0].message.find("[panic] thread='worker' at <unknown> \u2014 boom"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "file" / "logs"));
  });
}

TEST(PanicLog, RotatesOnlyAboveTheLimit) {
  struct Case {
    std::uint64_t existing_bytes;
    bool rotates;
  };
  const Case cases[] = {{panic_log_rotation_bytes, false}, {panic_log_rotation_bytes + 1, true}};
  for (const Case& c : cases) {
    TempFolder folder;
    const auto log = folder.path() / "panic.log";
    const auto old = folder.path() / "panic.log.old";
    std::ofstream(old) << "previous old";
    std::ofstream(log, std::ios::binary) << std::string(c.existing_bytes, 'p');
    append_panic_log_record(folder.path(), "[panic] thread='t' at f:1:2 \u2014 m", 5);
    const std::string record = "[unix_ts=5] [panic] thread='t' at f:1:2 \u2014 m\n\n";
    if (c.rotates) {
      EXPECT_EQ(read_all(log), record);
      EXPECT_EQ(std::filesystem::file_size(old), c.existing_bytes);
    } else {
      EXPECT_EQ(std::filesystem::file_size(log), c.existing_bytes + record.size());
      EXPECT_EQ(read_all(old), "previous old");
    }
  }
}

TEST(PanicLog, PanicText) {
  core::PanicInfo panic;
  panic.thread_name = "main";
  panic.message = "bad";
  panic.location = core::PanicLocation{"src/a.cpp", 10, 5};
  EXPECT_EQ(build_panic_text(panic, "#0 x\n#1 y"),
            "[panic] thread='main' at src/a.cpp:10:5 \u2014 bad\nbacktrace:\n#0 x\n#1 y");
}

}  // namespace
}  // namespace velquist_lib::observability
