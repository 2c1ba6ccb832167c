#include "src/runtime_logging/semantic_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/runtime_logging/logger.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace velquist_lib::runtime_logging {
namespace {

using testing::CapturingLogger;

TEST(SemanticLogKinds, EachKindFixesItsNameAndLevel) {
  struct Case {
    SemanticLogKind kind;
    std::string_view name;
    LogLevel level;
  };
  const Case cases[] = {
      {SemanticLogKind::terminal_failure, "terminal-failure", LogLevel::error},
      {SemanticLogKind::unavailable, "unavailable", LogLevel::warn},
      {SemanticLogKind::degraded, "degraded", LogLevel::warn},
      {SemanticLogKind::safety_rejected, "safety-rejected", LogLevel::warn},
      {SemanticLogKind::terminal_result, "terminal-result", LogLevel::info},
      {SemanticLogKind::lifecycle, "lifecycle", LogLevel::info},
      {SemanticLogKind::expected_skip, "expected-skip", LogLevel::debug},
      {SemanticLogKind::recovered, "recovered", LogLevel::debug},
      {SemanticLogKind::step, "step", LogLevel::debug},
      {SemanticLogKind::hot_path, "hot-path", LogLevel::trace},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(semantic_log_kind_name(c.kind), c.name);
    EXPECT_EQ(semantic_log_kind_level(c.kind), c.level) << c.name;
  }
}

TEST(LogLevels, FilterPassesTheLevelAndMoreSevere) {
  EXPECT_TRUE(level_passes(LogLevel::error, LogLevelFilter::error));
  EXPECT_TRUE(level_passes(LogLevel::warn, LogLevelFilter::info));
  EXPECT_FALSE(level_passes(LogLevel::debug, LogLevelFilter::info));
  EXPECT_FALSE(level_passes(LogLevel::error, LogLevelFilter::off));
  EXPECT_TRUE(level_passes(LogLevel::trace, LogLevelFilter::trace));
  EXPECT_EQ(log_level_display_name(LogLevel::warn), "WARN");
  EXPECT_EQ(log_level_lower_name(LogLevel::trace), "trace");
}

TEST(SemanticLog, DroppedBeforeALoggerIsInstalled) {
  VQ_IN_OWN_PROCESS({
    set_max_log_level(LogLevelFilter::trace);
    log_semantic_event(SemanticLogKind::terminal_failure, "nobody listens");
    EXPECT_FALSE(log_enabled(LogLevel::error, "velquist_lib"));
  });
}

TEST(SemanticLog, LevelDecidesBeforeAnythingIsFormatted) {
  VQ_IN_OWN_PROCESS({
    static CapturingLogger logger;
    ASSERT_TRUE(install_logger(logger));
    EXPECT_FALSE(install_logger(logger));

    int formatted = 0;
    const auto build = [&] {
      ++formatted;
      return std::string("built");
    };
    set_max_log_level(LogLevelFilter::info);
    VQ_LOG_SEMANTIC(SemanticLogKind::step, "[test] value={}", build());
    EXPECT_EQ(formatted, 0);
    VQ_LOG_SEMANTIC(SemanticLogKind::lifecycle, "[test] value={}", build());
    EXPECT_EQ(formatted, 1);

    set_max_log_level(LogLevelFilter::off);
    log_semantic_event(SemanticLogKind::terminal_failure, "off passes nothing");

    set_max_log_level(LogLevelFilter::trace);
    log_semantic_event(SemanticLogKind::hot_path, "");
    log_semantic_event_for_target(SemanticLogKind::degraded, "extension_process", "[ext] event=x");

    const auto records = logger.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].message, "semanticKind=lifecycle [test] value=built");
    EXPECT_EQ(records[0].target, "velquist_lib::runtime_logging");
    EXPECT_EQ(records[0].module_path, "velquist_lib::runtime_logging");
    EXPECT_EQ(records[0].file, "src/runtime_logging/semantic_log.cpp");
    EXPECT_EQ(records[1].level, LogLevel::trace);
    EXPECT_EQ(records[1].message, "semanticKind=hot-path ");
    EXPECT_EQ(records[2].target, "extension_process");
    EXPECT_EQ(records[2].level, LogLevel::warn);
    EXPECT_EQ(records[2].message, "semanticKind=degraded [ext] event=x");
  });
}

}  // namespace
}  // namespace velquist_lib::runtime_logging
