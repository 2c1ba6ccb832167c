#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "src/client_sqlite/client_sqlite.h"
#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/statements.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;
namespace commands = velquist_lib::commands::client_sqlite;
using core::Json;

// Never ends on its own.
constexpr std::string_view runaway =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// A runaway statement ends at its limit with a clear error, in every
// command that runs SQL, and the database answers the next call; SQL on
// another database answers while it runs.
TEST(StatementLimits, RunawayStatementIsInterruptedAtItsLimitWhileOtherSqlAnswers) {
  sqlite_test::TempLayout layout;
  ClientSqliteState state(layout.paths(), core::system_clock(), std::chrono::milliseconds(300));
  auto client = commands::client_sqlite_load_client_db(state);
  ASSERT_TRUE(client) << core::write_json(client.error());
  const std::string url = client->get<std::string>();
  const std::string other = layout.plugin_url("ext/other.db");
  ASSERT_TRUE(commands::client_sqlite_load(state, other));
  const std::string interrupted =
      "error returned from database: (code: 9) interrupted: the statement ran past its limit of "
      "300 ms";

  auto running = std::async(std::launch::async, [&] {
    return client_sqlite_select_json_text(state, url, runaway, Json::array());
  });
  // A select of the client database runs on its readers.
  auto pool = *get_client_sqlite_reader(state, url);
  sqlite_test::spin_until([&] { return pool->lent_connections() == 1; });
  // While it runs, another database answers.
  const auto answered = client_sqlite_select(state, other, "SELECT 2 AS two", Json::array());
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(core::write_json(*answered), R"([{"two":2}])");
  const auto ended = running.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), interrupted);

  EXPECT_EQ(client_sqlite_select(state, url, runaway, Json::array()).error(), interrupted);
  EXPECT_EQ(client_sqlite_execute(state, url, runaway, Json::array(), std::nullopt).error(),
            interrupted);
  const auto in_transaction = client_sqlite_execute_transaction(
      state, url,
      std::vector<ClientSqliteStatement>{
          {.query = "INSERT INTO app_meta (key, value) VALUES ('lost', 'x')", .parameters = {}},
          {.query = std::string(runaway), .parameters = {}}});
  ASSERT_FALSE(in_transaction);
  EXPECT_EQ(in_transaction.error(), interrupted);
  // Nothing of the interrupted transaction stays; the database answers.
  const auto after = client_sqlite_select(
      state, url, "SELECT COUNT(*) AS n FROM app_meta WHERE key = 'lost'", Json::array());
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(core::write_json(*after), R"([{"n":0}])");
}

// The program's own SQL (migrations, schema checks) has no such limit.
TEST(StatementLimits, TheProgramsOwnSqlHasNoTimeLimit) {
  sqlite_test::TempLayout layout;
  ClientSqliteState state(layout.paths(), core::system_clock(), std::chrono::milliseconds(1));
  const std::string url = layout.plugin_url("ext/own.db");
  ASSERT_TRUE(commands::client_sqlite_load(state, url));
  EXPECT_EQ(sqlite_test::trusted_select(
                state, url,
                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) "
                "SELECT count(*) AS n FROM c"),
            R"([{"n":300000}])");
}

// The exit: a statement that would run for its whole limit is interrupted,
// callers waiting behind it are let go, and the state's end does not wait
// for the limit.
TEST(StatementLimits, ClosingTheStateInterruptsWhatRunsAndReleasesWaiters) {
  sqlite_test::TempLayout layout;
  auto state = std::make_unique<ClientSqliteState>(layout.paths(), core::system_clock(),
                                                   std::chrono::hours(1));
  const std::string url = layout.plugin_url("ext/own.db");
  ASSERT_TRUE(commands::client_sqlite_load(*state, url));
  auto pool = *get_client_sqlite_pool(*state, url);

  auto running = std::async(std::launch::async, [&] {
    return client_sqlite_select_json_text(*state, url, runaway, Json::array());
  });
  sqlite_test::spin_until([&] { return pool->lent_connections() == 1; });
  auto waiting = std::async(std::launch::async, [&] {
    return client_sqlite_execute(*state, url, "SELECT 1", Json::array(), std::nullopt);
  });
  sqlite_test::spin_until([&] { return pool->waiting_callers() == 1; });

  std::thread closer([&] { state.reset(); });
  const auto ended = running.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(),
            "error returned from database: (code: 9) interrupted: the statement was cancelled");
  const auto waited = waiting.get();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "attempted to acquire a connection on a closed pool");
  closer.join();
  EXPECT_TRUE(pool->is_closed());
}

// A renderer's close of one database interrupts nothing: it waits for what
// runs, which its limit bounds.
TEST(StatementLimits, CloseCommandWaitsForTheRunningStatementWithinItsLimit) {
  sqlite_test::TempLayout layout;
  ClientSqliteState state(layout.paths(), core::system_clock(), std::chrono::milliseconds(300));
  const std::string url = layout.plugin_url("ext/own.db");
  ASSERT_TRUE(commands::client_sqlite_load(state, url));
  auto pool = *get_client_sqlite_pool(state, url);
  auto running = std::async(std::launch::async, [&] {
    return client_sqlite_select_json_text(state, url, runaway, Json::array());
  });
  sqlite_test::spin_until([&] { return pool->lent_connections() == 1; });
  auto waiting = std::async(std::launch::async, [&] {
    return client_sqlite_select(state, url, "SELECT 1", Json::array());
  });
  sqlite_test::spin_until([&] { return pool->waiting_callers() == 1; });
  ASSERT_TRUE(commands::client_sqlite_close(state, url));
  EXPECT_EQ(running.get().error(),
            "error returned from database: (code: 9) interrupted: the statement ran past its limit "
            "of 300 ms");
  EXPECT_EQ(waiting.get().error(), "attempted to acquire a connection on a closed pool");
}

}  // namespace
