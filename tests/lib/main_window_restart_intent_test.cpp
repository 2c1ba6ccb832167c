#include "src/lib/main_window_restart_intent.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
using startup_test::TempFolder;
using startup_test::write_bytes;
using velquist_lib::consume_main_window_restart_intent;
using velquist_lib::MainWindowDestination;

constexpr std::int64_t now_ms = 1'700'000'120'000;

std::string intent_json(std::int64_t created, int attempt = 1,
                        std::string destination = "\"preferences\"", bool show = true) {
  std::string text = "{\"schema_version\":1,\"created_at_ms\":" + std::to_string(created) +
                     ",\"attempt\":" + std::to_string(attempt) +
                     ",\"show_main_window\":" + (show ? "true" : "false");
  if (!destination.empty()) text += ",\"destination\":" + destination;
  return text + "}";
}

TEST(MainWindowRestartIntent, ConsumedOnceAndUsedOnlyWhenFreshAndFirst) {
  struct Case {
    std::string label;
    std::string content;
    bool used;
    std::optional<MainWindowDestination> destination;
    bool show;
  };
  const std::vector<Case> cases = {
      {"120000 ms old", intent_json(now_ms - 120000), true, MainWindowDestination::preferences,
       true},
      {"120001 ms old", intent_json(now_ms - 120001), false, std::nullopt, false},
      {"from the future", intent_json(now_ms + 5000), true, MainWindowDestination::preferences,
       true},
      {"second attempt", intent_json(now_ms - 10, 2), false, std::nullopt, false},
      {"no destination member", intent_json(now_ms - 10, 1, "", false), true, std::nullopt, false},
      {"null destination", intent_json(now_ms - 10, 1, "null"), true, std::nullopt, true},
      {"history", intent_json(now_ms, 1, "\"history\""), true, MainWindowDestination::history,
       true},
      {"schema 2",
       "{\"schema_version\":2,\"created_at_ms\":" + std::to_string(now_ms) +
           ",\"attempt\":1,\"show_main_window\":true}",
       false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path file = folder.root() / "main-window-restart-intent.json";
    write_bytes(file, c.content);
    const auto outcome = consume_main_window_restart_intent(folder.root(), now_ms);
    EXPECT_FALSE(fs::exists(file)) << c.label << ": an intent serves one start";
    EXPECT_FALSE(outcome.discarded) << c.label << ": " << *outcome.discarded;
    ASSERT_EQ(outcome.intent.has_value(), c.used) << c.label;
    if (c.used) {
      EXPECT_EQ(outcome.intent->destination, c.destination) << c.label;
      EXPECT_EQ(outcome.intent->show_main_window, c.show) << c.label;
    }
  }
}

TEST(MainWindowRestartIntent, UnreadableIntentIsDiscardedWithItsReasonAndDeleted) {
  struct Case {
    std::string content;
    std::string reason_start;
  };
  const Case cases[] = {
      {"", "parse main-window restart intent: "},
      {"{", "parse main-window restart intent: "},
      {intent_json(now_ms, 1, "\"settings\""),
       "parse main-window restart intent: unknown variant `settings`"},
      {"{\"schema_version\":1,\"attempt\":1,\"show_main_window\":true}",
       "parse main-window restart intent: missing field `created_at_ms`"},
      {intent_json(now_ms, 300), "parse main-window restart intent: invalid value: integer `300`"},
      {intent_json(now_ms, 1, "3"), "parse main-window restart intent: invalid type: integer `3`"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    write_bytes(folder.root() / "main-window-restart-intent.json", c.content);
    const auto outcome = consume_main_window_restart_intent(folder.root(), now_ms);
    EXPECT_FALSE(outcome.intent);
    ASSERT_TRUE(outcome.discarded) << c.content;
    EXPECT_TRUE(outcome.discarded->starts_with(c.reason_start)) << *outcome.discarded;
    EXPECT_FALSE(fs::exists(folder.root() / "main-window-restart-intent.json"));
  }
}

TEST(MainWindowRestartIntent, MissingFileAndReadFailure) {
  TempFolder folder;
  const auto none = consume_main_window_restart_intent(folder.root(), now_ms);
  EXPECT_FALSE(none.intent);
  EXPECT_FALSE(none.discarded);

  fs::create_directories(folder.root() / "main-window-restart-intent.json");
  const auto unreadable = consume_main_window_restart_intent(folder.root(), now_ms);
  ASSERT_TRUE(unreadable.discarded);
  EXPECT_TRUE(unreadable.discarded->starts_with("read main-window restart intent: "))
      << *unreadable.discarded;
}

}  // namespace
