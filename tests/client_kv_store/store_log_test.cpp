#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/client_kv_store/client_kv_store.h"
#include "src/client_kv_store/store_mutation.h"
#include "src/platform/environment.h"
#include "src/runtime_logging/logger.h"
#include "tests/client_kv_store/kv_test_support.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace {

namespace store = velquist_lib::client_kv_store;
namespace logging = velquist_lib::runtime_logging;
namespace kv_commands = velquist_lib::commands::client_kv_store;

// The installed logger is process-wide: each case runs in its own process.
TEST(StoreLog, FailedChangeEventIsOneDegradedLineWhenWarnIsEnabled) {
  struct Case {
    logging::LogLevelFilter filter;
    bool logged;
  };
  for (const Case c :
       {Case{logging::LogLevelFilter::warn, true}, Case{logging::LogLevelFilter::error, false}}) {
    VQ_IN_OWN_PROCESS({
      logging::testing::CapturingLogger logger(c.filter);
      ASSERT_TRUE(logging::install_logger(logger).has_value());
      logging::set_max_log_level(logging::LogLevelFilter::trace);
      kv_test::TempFolder folder;
      auto sink = std::make_shared<kv_test::RecordingSink>();
      sink->fail_with("window event channel closed");
      store::StoreContext context{store::fixed_config_dir(folder.config()), sink, {}};
      auto outcome = store::mutate_store(context, "settings.json", {{"secret.value", "hunter2"}},
                                         {}, std::nullopt);
      ASSERT_TRUE(outcome.has_value());
      auto records = logger.records();
      if (!c.logged) {
        EXPECT_TRUE(records.empty());
        return;
      }
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].level, logging::LogLevel::warn);
      EXPECT_EQ(records[0].message,
                "semanticKind=degraded [client-kv-store] failed to emit change for settings.json "
                "revision 1: window event channel closed");
    });
  }
}

TEST(StoreLog, StartupTimingLineForTimedCommands) {
  VQ_IN_OWN_PROCESS({
    logging::testing::CapturingLogger logger(logging::LogLevelFilter::info);
    ASSERT_TRUE(logging::install_logger(logger).has_value());
    logging::set_max_log_level(logging::LogLevelFilter::trace);
    kv_test::TempFolder folder;
    core::ManualClock clock;
    bool window_open = true;
    kv_commands::ClientKvStoreCommandContext context{
        {store::fixed_config_dir(folder.config()), nullptr, {}},
        [&] { return window_open; },
        &clock};

    auto frame = [&](std::string caller) {
      kv_commands::CommandFrame f;
      f.caller_label = std::move(caller);
      f.timing_id = kv_commands::take_startup_timing_id(context);
      f.queued_at = clock.monotonic();
      return f;
    };
    ASSERT_TRUE(kv_commands::client_kv_store_mutate(context, "credentials.json",
                                                    {{"token", "hunter2"}}, {}, std::nullopt,
                                                    frame("main"))
                    .has_value());
    EXPECT_FALSE(kv_commands::client_kv_store_read(context, "Local.json", "k", frame("main-child"))
                     .has_value());
    window_open = false;
    ASSERT_TRUE(
        kv_commands::client_kv_store_read(context, "local.json", "k", frame("main")).has_value());

    const std::uint32_t pid = platform::current_process_id();
    auto records = logger.records();
    ASSERT_EQ(records.size(), 2u) << "nothing is timed once the window has closed";
    EXPECT_EQ(records[0].level, logging::LogLevel::info);
    EXPECT_EQ(records[0].message,
              fmt::format("semanticKind=lifecycle [startup-kv] pid={} timingId=1 operation=mutate "
                          "store=credentials caller=main workerQueueMs=0 lockWaitMs=0 executeMs=0 "
                          "totalMs=0 outcome=ok",
                          pid));
    EXPECT_EQ(records[1].message,
              fmt::format("semanticKind=lifecycle [startup-kv] pid={} timingId=2 operation=read "
                          "store=unregistered caller=unregistered workerQueueMs=0 lockWaitMs=0 "
                          "executeMs=0 totalMs=0 outcome=error",
                          pid));
    for (const auto& record : records) EXPECT_EQ(record.message.find("hunter2"), std::string::npos);
  });
}

}  // namespace
