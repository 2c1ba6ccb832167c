#include "src/client_sqlite/statements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "src/client_sqlite/client_sqlite_log.h"
#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/sql_json.h"
#include "src/client_sqlite/write_fences.h"
#include "tests/client_sqlite/sqlite_test_support.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;
using Kind = ClientSqliteDatabaseKind;
using core::Json;

Json json(std::string_view text) {
  return *core::parse_json(text);
}

class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    url = fixture.layout.plugin_url("ext/data.db");
    ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::extension));
    ASSERT_TRUE(execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    pool = *get_client_sqlite_pool(fixture.state, url);
  }

  core::Result<ClientSqliteExecuteResult> execute(std::string_view sql,
                                                  std::string_view values = "[]") {
    return client_sqlite_execute(fixture.state, url, sql, json(values), std::nullopt);
  }
  std::string select(std::string_view sql, std::string_view values = "[]") {
    auto rows = client_sqlite_select(fixture.state, url, sql, json(values));
    return rows ? core::write_json(*rows) : "error: " + rows.error();
  }
  std::vector<ClientSqliteStatement> statements(std::string_view list) {
    return *core::decode_json<std::vector<ClientSqliteStatement>>(json(list));
  }

  sqlite_test::Fixture fixture;
  std::string url;
  std::shared_ptr<SqlPool> pool;
};

TEST_F(Statements, UnknownUrlTextIsNotLoaded) {
  const std::string other = url + " ";
  EXPECT_EQ(client_sqlite_select(fixture.state, other, "SELECT 1", Json::array()).error(),
            "SQLite database not loaded: " + other);
  EXPECT_EQ(
      client_sqlite_execute(fixture.state, "SQLITE:x", "SELECT 1", Json::array(), std::nullopt)
          .error(),
      "SQLite database not loaded: SQLITE:x");
  EXPECT_EQ(client_sqlite_execute_transaction(fixture.state, "nope", {}).error(),
            "SQLite database not loaded: nope");
}

TEST_F(Statements, SelectRunsWhateverTheTextDoes) {
  ASSERT_TRUE(execute("INSERT INTO t (v) VALUES (1), (2)"));
  EXPECT_EQ(select("DELETE FROM t WHERE v = 1"), "[]");
  EXPECT_EQ(select("SELECT v FROM t"), R"j([{"v":2}])j");
  EXPECT_EQ(select("SELECT v FROM t WHERE v = ?", "[2]"), R"j([{"v":2}])j");
  EXPECT_EQ(select("SELEC nothing"),
            "error: error returned from database: (code: 1) near \"SELEC\": syntax error");
}

TEST_F(Statements, TransactionAnswersPerStatementAndKeepsNothingOnFailure) {
  auto results = client_sqlite_execute_transaction(
      fixture.state, url,
      statements(
          R"j([{"query":"INSERT INTO t (v) VALUES (?)","values":[1]},["INSERT INTO t (v) VALUES (2)"],
                     {"query":"SELECT 1","extra":true}])j"));
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ((*results)[0].rows_affected, 1u);
  EXPECT_EQ((*results)[0].last_insert_id, 1);
  EXPECT_EQ((*results)[1].last_insert_id, 2);
  EXPECT_EQ((*results)[2].rows_affected, 1u) << "a SELECT repeats the last change count";

  auto failed = client_sqlite_execute_transaction(
      fixture.state, url,
      statements(
          R"j([["INSERT INTO t (v) VALUES (3)"], ["INSERT INTO missing VALUES (1)"], ["INSERT INTO t (v) VALUES (4)"]])j"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "error returned from database: (code: 1) no such table: missing");
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), R"j([{"n":2}])j");

  auto empty = client_sqlite_execute_transaction(fixture.state, url, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// The statements of one list share one parameter list: each binds only its
// own values, whatever the one before it bound, and a text that comes again
// runs again with its new values.
TEST_F(Statements, TransactionOfMixedTextsBindsEachStatementsOwnValues) {
  auto results = client_sqlite_execute_transaction(
      fixture.state, url, statements(R"j([{"query":"INSERT INTO t (v) VALUES (?)","values":["a"]},
                     {"query":"INSERT INTO t (v) VALUES (? || ? || ?)","values":["b","c","d"]},
                     {"query":"INSERT INTO t (v) VALUES (?)","values":[]},
                     {"query":"INSERT INTO t (v) VALUES (coalesce(?, 'x') || coalesce(?, 'y'))","values":["e"]},
                     {"query":"INSERT INTO t (v) VALUES (?)","values":[7]},
                     ["UPDATE t SET v = v || '!' WHERE id = ?", [1]]])j"));
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 6u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ((*results)[k].last_insert_id, k + 1) << k;
  EXPECT_EQ((*results)[5].rows_affected, 1u);
  EXPECT_EQ(select("SELECT v FROM t ORDER BY id"),
            R"j([{"v":"a!"},{"v":"bcd"},{"v":null},{"v":"ey"},{"v":7}])j");
}

// A failure anywhere in a long list of one text (the first, one in the
// middle, the last) answers that statement's own error and leaves none of the
// list's rows.
TEST_F(Statements, FailureInALongListRollsBackEveryStatement) {
  ASSERT_TRUE(execute("CREATE TABLE u (id INTEGER PRIMARY KEY, v NOT NULL)"));
  for (const std::size_t failing : {std::size_t{0}, std::size_t{499}, std::size_t{999}}) {
    Json list = Json::array();
    for (std::size_t k = 0; k < 1000; ++k) {
      list.push_back({{"query", "INSERT INTO u (v) VALUES (?)"},
                      {"values", Json::array({k == failing ? Json(nullptr) : Json(k)})}});
    }
    auto failed = client_sqlite_execute_transaction(
        fixture.state, url, *core::decode_json<std::vector<ClientSqliteStatement>>(list));
    ASSERT_FALSE(failed) << failing;
    EXPECT_EQ(failed.error(),
              "error returned from database: (code: 1299) NOT NULL constraint failed: u.v")
        << failing;
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM u"), R"j([{"n":0}])j") << failing;
  }
  // The connection goes on: the same text commits a list that holds.
  auto held = client_sqlite_execute_transaction(
      fixture.state, url, statements(R"j([["INSERT INTO u (v) VALUES (?)", [1]]])j"));
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM u"), R"j([{"n":1}])j");
}

TEST_F(Statements, StatementRecordsDecodeAsTheRendererSendsThem) {
  struct Case {
    std::string_view json;
    std::string_view error;  // empty: decodes
  };
  const Case cases[] = {
      {R"j({"query":"SELECT 1"})j", ""},
      {R"j(["SELECT ?", [1]])j", ""},
      {R"j({"query":"SELECT 1","values":null})j", "invalid type: null, expected a sequence"},
      {R"j([])j", "invalid length 0, expected struct ClientSqliteStatement with 2 elements"},
      {R"j(["a", [], 3])j", "invalid length 3, expected fewer elements in array"},
      {R"j({"values":[]})j", "missing field `query`"},
  };
  for (const auto& c : cases) {
    auto decoded = core::decode_json<ClientSqliteStatement>(json(c.json));
    if (c.error.empty()) {
      EXPECT_TRUE(decoded) << c.json;
    } else {
      ASSERT_FALSE(decoded) << c.json;
      EXPECT_EQ(decoded.error().text(), c.error) << c.json;
    }
  }
  EXPECT_EQ(core::decode_json<ClientSqliteOperationContext>(
                json(R"j({"issuedAtUnixMs":-1,"operationId":"a","operationKind":"b"})j"))
                .error()
                .text(),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(core::decode_json<ClientSqliteOperationContext>(
                json(R"j({"issuedAtUnixMs":1.5,"operationId":"a","operationKind":"b"})j"))
                .error()
                .text(),
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(core::decode_json<ClientSqliteOperationContext>(
                json(R"j({"issuedAtUnixMs":1,"operationId":"a"})j"))
                .error()
                .text(),
            "missing field `operationKind`");
  EXPECT_TRUE(core::decode_json<ClientSqliteOperationContext>(json(R"j([1, "a", "b"])j")));
  EXPECT_EQ(core::decode_json<ClientSqliteWriteFence>(json(R"j("x")j")).error().text(),
            "invalid type: string \"x\", expected struct ClientSqliteWriteFence");
}

TEST_F(Statements, TransactionHoldsTheConnectionWhileOthersWait) {
  auto held = SqlTransaction::begin(*pool->acquire());
  ASSERT_TRUE(held);
  auto reader = std::async(std::launch::async, [&] { return select("SELECT v FROM t"); });
  sqlite_test::spin_until([&] { return pool->waiting_callers() == 1; });
  EXPECT_EQ(reader.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(held->connection().run("INSERT INTO t (v) VALUES ('seen')", {}, nullptr));
  ASSERT_TRUE(held->commit());
  EXPECT_EQ(reader.get(), R"j([{"v":"seen"}])j");
}

TEST_F(Statements, ConnectionGivenBackInsideATransactionIsRolledBack) {
  // The renderer's own BEGIN does not survive the command that ran it.
  ASSERT_TRUE(execute("BEGIN; INSERT INTO t (v) VALUES ('left open')"));
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), R"j([{"n":0}])j");
  auto results = client_sqlite_execute_transaction(
      fixture.state, url, statements(R"j([["INSERT INTO t (v) VALUES (1)"]])j"));
  EXPECT_TRUE(results) << "a transaction can begin again: " << results.error();
}

TEST_F(Statements, ManagedTransactionCannotBeEndedByItsOwnStatements) {
  // The text is prepared and cached outside a transaction first.
  ASSERT_TRUE(execute("INSERT INTO t (v) VALUES (0)"));
  auto results = client_sqlite_execute_transaction(
      fixture.state, url,
      statements(
          R"j([["INSERT INTO t (v) VALUES (1)"], ["COMMIT"], ["INSERT INTO t (v) VALUES (2)"]])j"));
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error(), "error returned from database: (code: 23) not authorized");
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), R"j([{"n":1}])j");
  // A cached COMMIT is refused as well.
  ASSERT_FALSE(execute("COMMIT"));
  results = client_sqlite_execute_transaction(
      fixture.state, url, statements(R"j([["INSERT INTO t (v) VALUES (1)"], ["COMMIT"]])j"));
  ASSERT_FALSE(results);
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), R"j([{"n":1}])j");
}

TEST_F(Statements, SlowOperationLineShowsTheWaitForTheConnection) {
  VQ_IN_OWN_PROCESS({
    using namespace velquist_lib::runtime_logging;
    static velquist_lib::runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(install_logger(logger));
    set_max_log_level(LogLevelFilter::trace);
    core::ManualClock clock;
    sqlite_test::TempLayout layout;
    ClientSqliteState state(layout.paths(), clock);
    const std::string db = layout.plugin_url("slow.db");
    ASSERT_TRUE(open_client_sqlite_database(state, db, Kind::extension));
    auto slow_pool = *get_client_sqlite_pool(state, db);
    auto holder = *slow_pool->acquire();
    const ClientSqliteOperationContext context{
        .issued_at_unix_ms = 1, .operation_id = "op-1", .operation_kind = "derived-cache.touch"};
    auto writer = std::async(std::launch::async, [&] {
      return client_sqlite_execute(state, db, "CREATE TABLE x (y)", Json::array(), context);
    });
    sqlite_test::spin_until([&] { return slow_pool->waiting_callers() == 1; });
    clock.advance(std::chrono::milliseconds(1500));
    holder.release();
    ASSERT_TRUE(writer.get());
    bool found = false;
    for (const auto& record : logger.records()) {
      if (record.message.find("[client-sqlite] slow") == std::string::npos) continue;
      found = true;
      EXPECT_EQ(record.level, LogLevel::warn);
      EXPECT_EQ(
          record.message,
          "semanticKind=degraded [client-sqlite] slow operationId=op-1 kind=derived-cache.touch "
          "acquireMs=1500 executeMs=0 totalMs=1500");
    }
    EXPECT_TRUE(found);
  });
}

TEST(SlowOperationText, ThresholdAndShownKind) {
  EXPECT_FALSE(slow_client_sqlite_operation_text("op", "derived-cache.touch", 0, 999, 999));
  EXPECT_EQ(*slow_client_sqlite_operation_text("op", "derived-cache.touch", 0, 1000, 1000),
            "[client-sqlite] slow operationId=op kind=derived-cache.touch acquireMs=0 "
            "executeMs=1000 totalMs=1000");
  EXPECT_EQ(*slow_client_sqlite_operation_text("op", "derived-cache.write", 1, 2, 3000),
            "[client-sqlite] slow operationId=op kind=derived-cache.write acquireMs=1 executeMs=2 "
            "totalMs=3000");
  EXPECT_EQ(*slow_client_sqlite_operation_text("op", "derived-cache.discard-invalid", 1, 2, 3000),
            "[client-sqlite] slow operationId=op kind=derived-cache.discard-invalid acquireMs=1 "
            "executeMs=2 totalMs=3000");
  EXPECT_EQ(
      *slow_client_sqlite_operation_text("op", "custom", 1, 2, 3000),
      "[client-sqlite] slow operationId=op kind=unknown acquireMs=1 executeMs=2 totalMs=3000");
}

class WriteFences : public Statements {
 protected:
  ClientSqliteWriteFence fence(std::string key, std::string token) {
    return {std::move(key), std::move(token)};
  }
  core::Result<ClientSqliteFencedExecuteResult> fenced(const ClientSqliteWriteFence& f,
                                                       std::string_view sql,
                                                       std::string_view following = "[]") {
    const auto list = statements(following);
    return client_sqlite_execute_fenced(fixture.state, url, sql, Json::array(), f, list);
  }
};

TEST_F(WriteFences, RegisterClearAndRefusals) {
  const std::string empty_text = "SQLite write fence key and token must be non-empty";
  EXPECT_EQ(client_sqlite_register_write_fence(fixture.state, url, fence("", "t")).error(),
            empty_text);
  EXPECT_EQ(client_sqlite_register_write_fence(fixture.state, "not-open", fence("", "t")).error(),
            empty_text);
  EXPECT_EQ(client_sqlite_register_write_fence(fixture.state, url, fence("k", "")).error(),
            empty_text);
  EXPECT_EQ(client_sqlite_register_write_fence(fixture.state, "not-open", fence("k", "t")).error(),
            "SQLite database not loaded: not-open");
  EXPECT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("   ", "t")));

  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("k", "first")));
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("k", "second")));
  auto stale = fenced(fence("k", "first"), "INSERT INTO t (v) VALUES ('stale')");
  ASSERT_TRUE(stale);
  EXPECT_FALSE(stale->committed);
  EXPECT_EQ(*client_sqlite_clear_write_fence(fixture.state, url, fence("k", "first")), false);
  auto current = fenced(fence("k", "second"), "INSERT INTO t (v) VALUES ('current')",
                        R"j([["INSERT INTO t (v) VALUES ('following')"]])j");
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->committed);
  EXPECT_EQ(current->rows_affected, 1u);
  EXPECT_EQ(current->last_insert_id, 1) << "counts describe the main statement";
  EXPECT_EQ(*client_sqlite_clear_write_fence(fixture.state, url, fence("k", "second")), true);
  EXPECT_EQ(*client_sqlite_clear_write_fence(fixture.state, url, fence("k", "second")), false);
  EXPECT_EQ(select("SELECT v FROM t ORDER BY id"), R"j([{"v":"current"},{"v":"following"}])j");

  // Never registered: nothing runs.
  auto unregistered = fenced(fence("other", "t"), "INSERT INTO t (v) VALUES ('x')");
  ASSERT_TRUE(unregistered);
  EXPECT_FALSE(unregistered->committed);
  EXPECT_EQ(unregistered->rows_affected, 0u);
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), R"j([{"n":2}])j");
}

TEST_F(WriteFences, SameKeyUnderAnotherUrlTextIsAnotherFence) {
  const std::string other = fixture.layout.plugin_url("ext/other.db");
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, other, Kind::extension));
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("k", "a")));
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, other, fence("k", "b")));
  EXPECT_TRUE(fenced(fence("k", "a"), "INSERT INTO t (v) VALUES (1)")->committed);
  EXPECT_EQ(*client_sqlite_clear_write_fence(fixture.state, other, fence("k", "a")), false);
}

TEST_F(WriteFences, FailingFollowingStatementLeavesNothing) {
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("k", "t")));
  auto failed = fenced(fence("k", "t"), "INSERT INTO t (v) VALUES ('main')",
                       R"j([["INSERT INTO nope VALUES (1)"]])j");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "error returned from database: (code: 1) no such table: nope");
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), R"j([{"n":0}])j");
}

TEST_F(WriteFences, ReplacedFenceMakesTheWriteCommitNothing) {
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("k", "writer")));
  // The writer passes its first check, then waits for the connection.
  auto held = *pool->acquire();
  auto writer = std::async(std::launch::async, [&] {
    return fenced(fence("k", "writer"), "INSERT INTO t (v) VALUES ('lost')",
                  R"j([["INSERT INTO t (v) VALUES ('lost too')"]])j");
  });
  sqlite_test::spin_until([&] { return pool->waiting_callers() == 1; });
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("k", "newer")));
  held.release();
  auto result = writer.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->committed);
  EXPECT_EQ(result->rows_affected, 0u);
  EXPECT_EQ(result->last_insert_id, 0);
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), R"j([{"n":0}])j");
}

TEST_F(WriteFences, CloseWaitsForAFencedWriteAndFencesSurviveReopening) {
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, url, fence("k", "t")));
  // The writer passes its first check and waits for the connection; then the
  // fence table is held, which stops it at its second check, inside its
  // transaction.
  auto held = *pool->acquire();
  auto writer = std::async(std::launch::async, [&] {
    return fenced(fence("k", "t"), "INSERT INTO t (v) VALUES ('kept')");
  });
  sqlite_test::spin_until([&] { return pool->waiting_callers() == 1; });
  fixture.state.write_fences.mutex.lock();
  held.release();
  sqlite_test::spin_until([&] { return fixture.state.write_fences.mutex.contenders() == 2; });
  std::atomic<bool> closed{false};
  auto closer = std::async(std::launch::async, [&] {
    auto status = close_client_sqlite_databases(fixture.state, std::nullopt);
    closed = true;
    return status;
  });
  sqlite_test::spin_until([&] { return pool->is_closed(); });
  EXPECT_EQ(get_client_sqlite_pool(fixture.state, url).error(),
            "SQLite database not loaded: " + url);
  EXPECT_FALSE(closed.load()) << "the close waits for the lent connection";
  fixture.state.write_fences.mutex.unlock();
  auto result = writer.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->committed);
  EXPECT_TRUE(closer.get());
  EXPECT_TRUE(closed.load());

  // After closing everything, every command finds nothing.
  EXPECT_EQ(select("SELECT 1"), "error: SQLite database not loaded: " + url);
  EXPECT_EQ(execute("SELECT 1").error(), "SQLite database not loaded: " + url);
  EXPECT_EQ(client_sqlite_register_write_fence(fixture.state, url, fence("k", "t")).error(),
            "SQLite database not loaded: " + url);
  EXPECT_TRUE(close_client_sqlite_databases(fixture.state, "never-open"));

  // Reopened under the same text, the row is there and the fence still holds.
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::extension));
  EXPECT_EQ(select("SELECT v FROM t"), R"j([{"v":"kept"}])j");
  EXPECT_TRUE(fenced(fence("k", "t"), "INSERT INTO t (v) VALUES ('again')")->committed);
}

TEST_F(WriteFences, WaitersOfAClosedPoolFailWithTheClosedPoolError) {
  auto held = *pool->acquire();
  auto waiter = std::async(std::launch::async, [&] { return select("SELECT 1"); });
  sqlite_test::spin_until([&] { return pool->waiting_callers() == 1; });
  auto closer = std::async(std::launch::async,
                           [&] { return close_client_sqlite_databases(fixture.state, url); });
  EXPECT_EQ(waiter.get(), "error: attempted to acquire a connection on a closed pool");
  held.release();
  EXPECT_TRUE(closer.get());
}

}  // namespace

namespace {

// The answer the select command sends is written straight from the column
// values; it must be byte for byte the text of the value tree.
TEST_F(Statements, RowsWrittenStraightToTextMatchTheValueTree) {
  struct Case {
    std::string_view sql;
  };
  const Case cases[] = {
      {"SELECT 1 AS b, 2 AS a, 3 AS b"},  // member order and a repeated name
      {"SELECT 'quote \" back \\ tab \t nl \n cr \r ff \f bs \b nul-less \x01 \x1f del \x7f' AS s"},
      {"SELECT 'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 / slash' AS s"},
      {"SELECT CAST(X'C328' AS TEXT) AS bad, X'00FF10' AS blob, X'' AS empty_blob, NULL AS n"},
      {"SELECT 1.0 AS a, 0.1 AS b, 1e20 AS c, 1.5e-7 AS d, -0.0 AS e, 9e999 AS inf, -9e999 AS "
       "ninf, "
       "123456789012345678.0 AS f, 0.001 AS g"},
      {"SELECT 9223372036854775807 AS max, -9223372036854775808 AS min, 0 AS zero"},
      {"SELECT id, v FROM t WHERE 0"},                                 // no rows
      {"SELECT 1 AS x; SELECT 'two' AS y, 3 AS \"\xc3\xa9\"\"key\""},  // rows of every statement
      {"CREATE TABLE IF NOT EXISTS other (x); SELECT 4 AS z"},
  };
  for (const Case& c : cases) {
    const auto tree = client_sqlite_select(fixture.state, url, c.sql, Json::array());
    const auto text = client_sqlite_select_json_text(fixture.state, url, c.sql, Json::array());
    ASSERT_TRUE(tree.has_value()) << c.sql << ": " << tree.error();
    ASSERT_TRUE(text.has_value()) << c.sql << ": " << text.error();
    EXPECT_EQ(*text, core::write_json(*tree)) << c.sql;
  }
  EXPECT_EQ(client_sqlite_select_json_text(fixture.state, url, "SELECT nope FROM t", Json::array())
                .error(),
            client_sqlite_select(fixture.state, url, "SELECT nope FROM t", Json::array()).error());
}

TEST_F(Statements, ManyRowsWrittenStraightToTextMatchTheValueTree) {
  ASSERT_TRUE(
      execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
              "INSERT INTO t (v) SELECT printf('value %d \"%d\"', i, i * 7) FROM n"));
  const auto tree = client_sqlite_select(fixture.state, url,
                                         "SELECT id, v, id * 0.5 AS half FROM t", Json::array());
  const auto text = client_sqlite_select_json_text(
      fixture.state, url, "SELECT id, v, id * 0.5 AS half FROM t", Json::array());
  ASSERT_TRUE(tree && text);
  EXPECT_EQ(tree->size(), 5000u);
  EXPECT_EQ(*text, core::write_json(*tree));
}

// Past its limit the text sink keeps only a count, and the count is the
// length the whole text would have had, wherever the limit falls: inside a
// key, a text, a blob or between rows.
TEST_F(Statements, RowsTextPastItsLimitIsCountedExactly) {
  ASSERT_TRUE(execute(
      "INSERT INTO t (v) VALUES (X'00FF0A6463'), ('caf\xc3\xa9 \"q\"'), (NULL), (2.5), (X'')"));
  const std::string sql = "SELECT id, v, length(v) AS n FROM t";
  const auto whole = client_sqlite_select_json_text(fixture.state, url, sql, Json::array());
  ASSERT_TRUE(whole.has_value()) << whole.error();
  const auto sink_text = [&](std::size_t limit) {
    JsonTextRowsSink sink(limit);
    auto connection = pool->acquire();
    EXPECT_TRUE(connection.has_value());
    EXPECT_TRUE((*connection)->run(sql, {}, &sink).has_value());
    return sink.take();
  };
  for (std::size_t limit = 0; limit <= whole->size() + 1; ++limit) {
    const auto text = sink_text(limit);
    if (limit >= whole->size()) {
      ASSERT_TRUE(text.has_value()) << limit;
      EXPECT_EQ(*text, *whole);
    } else {
      ASSERT_FALSE(text.has_value()) << limit;
      EXPECT_EQ(text.error(), "the answer of " + std::to_string(whole->size()) +
                                  " bytes is over the limit of 33554432 bytes")
          << limit;
    }
  }
}

}  // namespace
