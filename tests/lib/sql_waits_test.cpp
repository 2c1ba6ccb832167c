// SQL commands that wait for their database's only connection must not hold
// the threads the key/value commands need: with a long transaction in
// progress and more queued selects than the blocking pool has threads,
// settings are still read and written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/client_sqlite/client_sqlite_state.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

using core::Json;

TEST(SqlWaits, QueuedSelectsBehindALongTransactionLeaveSettingsCommandsAnswered) {
  RouterHarness harness;
  auto& shell = harness.shell;
  const std::string url = "sqlite:" + (harness.folder.root() / "plugins" / "ext" / "data.db").string();
  ASSERT_EQ(shell.call("client_sqlite_load", {{"db", url}}, "main")["ok"], true);
  auto& state = shell.app->state<client_sqlite::ClientSqliteState>();
  auto pool = client_sqlite::get_client_sqlite_pool(state, url);
  ASSERT_TRUE(pool);

  // A transaction holds the connection (the renderer's would, for as long
  // as it runs).
  auto held = (*pool)->acquire();
  ASSERT_TRUE(held);
  ASSERT_TRUE((*held)->execute("BEGIN IMMEDIATE"));

  auto& page = shell.page("main");
  constexpr int queued_selects = 12;  // more than the blocking pool's threads
  std::vector<std::uint64_t> selects;
  for (int i = 0; i < queued_selects; ++i) {
    selects.push_back(page.invoke("client_sqlite_select", {{"db", url}, {"query", "SELECT " + std::to_string(i) + " AS n"},
                                                            {"values", Json::array()}}));
  }

  const Json initialized = shell.call("client_kv_store_initialize", {{"fileName", "settings.json"}, {"schemaVersion", 1}});
  EXPECT_EQ(initialized["ok"], true) << initialized;
  const Json mutated = shell.call("client_kv_store_mutate", {{"fileName", "settings.json"},
                                                             {"entries", Json::array({Json::array({"theme", "dark"})})},
                                                             {"deletedKeys", Json::array()},
                                                             {"expectedRevision", nullptr}});
  EXPECT_EQ(mutated["ok"], true) << mutated;
  const Json read = shell.call("client_kv_store_read", {{"fileName", "settings.json"}, {"key", "theme"}});
  EXPECT_EQ(read["value"]["value"], "dark") << read;

  // The transaction ends; every queued select is answered, in order.
  ASSERT_TRUE((*held)->execute("COMMIT"));
  held->release();
  for (int i = 0; i < queued_selects; ++i) {
    const auto answer = shell.answer(page, selects[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(answer) << "select " << i;
    EXPECT_EQ((*answer)["ok"], true) << *answer;
    EXPECT_EQ((*answer)["value"], Json::parse("[{\"n\":" + std::to_string(i) + "}]"));
  }
}

// The exit of a program whose page started a statement that never ends: the
// statement is interrupted, and the app's end does not wait for it.
TEST(SqlWaits, TheExitInterruptsARunawaySelect) {
  auto harness = std::make_unique<RouterHarness>();
  auto& shell = harness->shell;
  const std::string url = "sqlite:" + (harness->folder.root() / "plugins" / "ext" / "data.db").string();
  ASSERT_EQ(shell.call("client_sqlite_load", {{"db", url}}, "main")["ok"], true);
  auto& state = shell.app->state<client_sqlite::ClientSqliteState>();
  auto pool = client_sqlite::get_client_sqlite_pool(state, url);
  ASSERT_TRUE(pool);
  (void)shell.page("main").invoke(
      "client_sqlite_select",
      {{"db", url},
       {"query", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"},
       {"values", Json::array()}});
  // The page's call reaches its lane through the main loop.
  while ((*pool)->lent_connections() == 0) shell.drain();
  harness.reset();
  EXPECT_TRUE((*pool)->is_closed());
}

}  // namespace
}  // namespace velquist_lib::testing
