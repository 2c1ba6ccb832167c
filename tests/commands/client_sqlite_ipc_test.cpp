#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/client_sqlite/client_sqlite_state.h"
#include "src/lib/invoke_handler.h"
#include "src/shell/builder.h"
#include "tests/client_sqlite/sqlite_test_support.h"
#include "tests/shell/harness.h"

namespace {

using core::Json;
namespace db = velquist_lib::client_sqlite;

Json failed(Json value) {
  return Json{{"failed", std::move(value)}};
}

// The harness reads answers as the page does: members in byte order.
Json sorted(std::string_view text) {
  return *core::parse_json(text);
}

// The client SQLite commands as a window calls them: through the router,
// with arguments decoded by key and answers as the page receives them.
class ClientSqliteThroughRouterTest : public ::testing::Test {
 protected:
  static shell::Builder builder(const sqlite_test::TempLayout& layout) {
    shell::Builder built;
    built.admission(shell::test::admit_all_except());
    built.manage<db::ClientSqliteState>(layout.paths());
    velquist_lib::install_invoke_handler(built);
    return built;
  }

  Json call(std::string_view command, Json payload = Json::object()) {
    const Json answer = shell.call(command, std::move(payload), "main");
    if (answer.value("ok", false)) return answer["value"];
    return Json{{"failed", answer["value"]}};
  }

  sqlite_test::TempLayout layout;
  shell::test::Harness shell{builder(layout)};
};

TEST_F(ClientSqliteThroughRouterTest, TheElevenCommandsReachTheDatabases) {
  const Json url = call("get_client_sqlite_db_url");
  ASSERT_TRUE(url.is_string()) << url;
  EXPECT_EQ(call("client_sqlite_load_client_db"), url);
  EXPECT_EQ(call("client_sqlite_select",
                 {{"db", url}, {"query", "SELECT value FROM app_meta"}, {"values", Json::array()}}),
            sorted(R"([{"value":"done"}])"));

  const Json cache = call("client_sqlite_load_cache_db");
  EXPECT_EQ(cache["db"], layout.cache_url());

  const std::string ext = layout.plugin_url("ext/x.db");
  EXPECT_EQ(call("client_sqlite_load", {{"db", ext}}), ext);
  EXPECT_EQ(
      call("client_sqlite_execute",
           {{"db", ext},
            {"query", "CREATE TABLE t (id INTEGER PRIMARY KEY, v); INSERT INTO t (v) VALUES (?)"},
            {"values", Json::array({1})},
            {"operationContext",
             {{"issuedAtUnixMs", 1}, {"operationId", "op"}, {"operationKind", "x"}}}}),
      sorted(R"({"rowsAffected":1,"lastInsertId":1})"));
  EXPECT_EQ(call("client_sqlite_execute_transaction",
                 {{"db", ext},
                  {"statements", Json::array({Json::array({"INSERT INTO t (v) VALUES (2)"})})}}),
            sorted(R"([{"rowsAffected":1,"lastInsertId":2}])"));
  const Json fence = {{"key", "k"}, {"token", "t"}};
  EXPECT_EQ(call("client_sqlite_register_write_fence", {{"db", ext}, {"fence", fence}}), nullptr);
  EXPECT_EQ(call("client_sqlite_execute_fenced", {{"db", ext},
                                                  {"query", "INSERT INTO t (v) VALUES (3)"},
                                                  {"values", Json::array()},
                                                  {"fence", Json::array({"k", "t"})},
                                                  {"followingStatements", nullptr}}),
            sorted(R"({"committed":true,"rowsAffected":1,"lastInsertId":3})"));
  EXPECT_EQ(call("client_sqlite_clear_write_fence", {{"db", ext}, {"fence", fence}}), true);
  EXPECT_EQ(call("client_sqlite_close", {{"db", nullptr}}), true);
  EXPECT_EQ(
      call("client_sqlite_select", {{"db", ext}, {"query", "SELECT 1"}, {"values", Json::array()}}),
      failed("SQLite database not loaded: " + ext));
}

TEST_F(ClientSqliteThroughRouterTest, BadArgumentsAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::string command;
    Json payload;
    std::string text;
  };
  const Case cases[] = {
      {"client_sqlite_select",
       {{"db", "x"}, {"query", "SELECT 1"}},
       "invalid args `values` for command `client_sqlite_select`: command client_sqlite_select "
       "missing required key values"},
      {"client_sqlite_execute",
       {{"db", "x"}, {"query", "SELECT 1"}, {"values", nullptr}},
       "invalid args `values` for command `client_sqlite_execute`: invalid type: null, expected a "
       "sequence"},
      {"client_sqlite_execute",
       {{"db", "x"},
        {"query", "SELECT 1"},
        {"values", Json::array()},
        {"operationContext",
         {{"issuedAtUnixMs", 1.5}, {"operationId", "a"}, {"operationKind", "b"}}}},
       "invalid args `operationContext` for command `client_sqlite_execute`: invalid type: "
       "floating point `1.5`, "
       "expected u64"},
      {"client_sqlite_register_write_fence",
       {{"db", "x"}, {"fence", "k"}},
       "invalid args `fence` for command `client_sqlite_register_write_fence`: invalid type: "
       "string \"k\", "
       "expected struct ClientSqliteWriteFence"},
      {"client_sqlite_execute_transaction",
       {{"db", "x"}, {"statements", Json::array({Json::array()})}},
       "invalid args `statements` for command `client_sqlite_execute_transaction`: invalid length "
       "0, expected "
       "struct ClientSqliteStatement with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), failed(c.text)) << c.command;
}

// The page's own text, so a member can be given twice as a page might send it.
TEST_F(ClientSqliteThroughRouterTest, ARecordsMemberGivenTwiceIsRefusedButAValueMayRepeatKeys) {
  struct Case {
    std::string command;
    std::string payload;
    std::string text;  // empty: accepted
  };
  const std::string ext = layout.plugin_url("ext/twice.db");
  ASSERT_EQ(call("client_sqlite_load", {{"db", ext}}), ext);
  const std::string db = "\"db\":" + core::write_json(Json(ext));
  const Case cases[] = {
      {"client_sqlite_execute_transaction",
       "{" + db + R"(,"statements":[{"query":"SELECT 1","query":"SELECT 2"}]})",
       "invalid args `statements` for command `client_sqlite_execute_transaction`: duplicate "
       "field `query`"},
      {"client_sqlite_execute",
       "{" + db +
           R"(,"query":"SELECT 1","values":[],"operationContext":{"issuedAtUnixMs":1,)"
           R"("operationId":"a","operationId":"b","operationKind":"k"}})",
       "invalid args `operationContext` for command `client_sqlite_execute`: duplicate field "
       "`operationId`"},
      {"client_sqlite_register_write_fence",
       "{" + db + R"(,"fence":{"key":"k","token":"t","token":"u"}})",
       "invalid args `fence` for command `client_sqlite_register_write_fence`: duplicate field "
       "`token`"},
      // Only the records' own members: a bound value is the page's data.
      {"client_sqlite_execute_transaction",
       "{" + db + R"x(,"statements":[{"query":"SELECT json(?)","values":[{"a":1,"a":2}]}]})x", ""},
      {"client_sqlite_execute_transaction", "{" + db + R"(,"statements":[{"query":"SELECT 1"}]})",
       ""},
  };
  std::uint64_t id = 2'000'000;
  for (const auto& c : cases) {
    auto& page = shell.page("main");
    page.send(R"({"id":)" + std::to_string(++id) + R"(,"cmd":")" + c.command + R"(","payload":)" +
              c.payload + "}");
    const auto answer = shell.answer(page, id);
    ASSERT_TRUE(answer) << c.command;
    if (c.text.empty()) {
      EXPECT_TRUE(answer->value("ok", false)) << c.payload << ": " << *answer;
    } else {
      EXPECT_EQ((*answer)["value"], c.text) << c.payload;
    }
  }
}

TEST_F(ClientSqliteThroughRouterTest, ClientDbFailureIsTheSixMemberRecord) {
  // A file where the data directory should be.
  std::filesystem::create_directories(layout.data_dir().parent_path());
  { std::ofstream(layout.data_dir()) << "x"; }
  const Json answer = call("client_sqlite_load_client_db");
  EXPECT_EQ(answer,
            failed(sorted(R"({"code":"desktop_database_init_failed","failedTransition":null,)"
                          R"("lastSuccessful":null,"sourceHash":null,"actualHash":null,)"
                          R"("cause":"local_database_unavailable"})")));
}

// Rows past the size bound of an answer fail that select by its id; the
// database and the page go on.
TEST_F(ClientSqliteThroughRouterTest, ASelectWhoseRowsPassTheAnswerBoundFailsByItsId) {
  const Json url = call("client_sqlite_load_client_db");
  ASSERT_TRUE(url.is_string()) << url;
  const Json huge =
      call("client_sqlite_select",
           {{"db", url}, {"query", "SELECT randomblob(35000000) AS b"}, {"values", Json::array()}});
  ASSERT_TRUE(huge.contains("failed")) << huge.dump().substr(0, 200);
  const std::string text = huge["failed"].get<std::string>();
  EXPECT_TRUE(text.starts_with("the answer of ")) << text;
  EXPECT_TRUE(text.ends_with(" bytes is over the limit of 33554432 bytes")) << text;
  EXPECT_EQ(call("client_sqlite_select",
                 {{"db", url}, {"query", "SELECT 1 AS n"}, {"values", Json::array()}}),
            sorted(R"([{"n":1}])"));
}

// A transaction's arguments are read straight from the page's text; written
// otherwise (the command's name first) they are read through the value tree
// as every call was before. Both answer alike, failures word for word.
TEST_F(ClientSqliteThroughRouterTest, ATransactionReadFromItsTextAnswersAsFromTheValueTree) {
  const std::string ext = layout.plugin_url("ext/text.db");
  ASSERT_EQ(call("client_sqlite_load", {{"db", ext}}), ext);
  ASSERT_EQ(call("client_sqlite_execute",
                 {{"db", ext}, {"query", "CREATE TABLE t (v)"}, {"values", Json::array()}}),
            sorted(R"({"lastInsertId":0,"rowsAffected":0})"));
  const std::string db = "\"db\":" + core::write_json(Json(ext));
  const std::string payloads[] = {
      "{" + db + R"(,"statements":[{"query":"SELECT ?, ?","values":["\u00e9\n",-0]}]})",
      "{" + db + R"(,"statements":[["SELECT ?",[1]],{"query":"SELECT 2","extra":[]}]})",
      "{" + db + R"(,"statements":[]})",
      "{" + db + R"(,"statements":[{"query":"NOT SQL"}]})",
      "{" + db + R"(,"statements":[{"query":"SELECT 1","query":"SELECT 2"}]})",
      "{" + db + R"(,"statements":[{"query":"SELECT 1","a":0,"a":1}]})",
      "{" + db + R"(,"statements":[{"query":"SELECT 1","values":null}]})",
      "{" + db + R"(,"statements":[{"query":7}]})",
      "{" + db + R"(,"statements":[{"values":[]}]})",
      "{" + db + R"(,"statements":{}})",
      "{" + db + R"(})",
      R"({"db":5,"statements":[]})",
      R"({"statements":[]})",
      R"({"db":"sqlite:nowhere.db","statements":[{"query":"SELECT 1"}]})",
      "{" + db + R"(,"db":"sqlite:nowhere.db","statements":[{"query":"SELECT 1"}]})",
  };
  std::uint64_t id = 3'000'000;
  auto& page = shell.page("main");
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload);
    page.send(R"({"id":)" + std::to_string(++id) +
              R"(,"cmd":"client_sqlite_execute_transaction","payload":)" + payload + "}");
    const auto from_text = shell.answer(page, id);
    page.send(R"({"cmd":"client_sqlite_execute_transaction","id":)" + std::to_string(++id) +
              R"(,"payload":)" + payload + "}");
    const auto from_tree = shell.answer(page, id);
    ASSERT_TRUE(from_text && from_tree);
    EXPECT_EQ((*from_text)["ok"], (*from_tree)["ok"]);
    EXPECT_EQ((*from_text)["value"], (*from_tree)["value"]);
  }

  // The values land as they were sent: escapes, text beyond ASCII, numbers
  // at the edges of their kinds, a container as its sorted text.
  page.send(
      R"({"id":)" + std::to_string(++id) +
      R"(,"cmd":"client_sqlite_execute_transaction","payload":{)" + db +
      R"x(,"statements":[{"query":"INSERT INTO t (v) VALUES (?), (?), (?), (?), (?), (?), (?)",)x"
      R"("values":["a\"\\\u00e9\ud83d\ude00",9223372036854775807,-9223372036854775808,)"
      R"(18446744073709551615,-0,true,{"b":[1],"a":null}]}]}})");
  const auto inserted = shell.answer(page, id);
  ASSERT_TRUE(inserted);
  EXPECT_EQ((*inserted)["value"], sorted(R"([{"lastInsertId":7,"rowsAffected":7}])"));
  EXPECT_EQ(
      call("client_sqlite_select", {{"db", ext},
                                    {"query", "SELECT v, typeof(v) AS k FROM t ORDER BY rowid"},
                                    {"values", Json::array()}}),
      sorted(R"([{"k":"text","v":"a\"\\é😀"},{"k":"integer","v":9223372036854775807},)"
             R"({"k":"integer","v":-9223372036854775808},)"
             R"({"k":"real","v":1.8446744073709552e19},{"k":"real","v":-0.0},)"
             R"({"k":"integer","v":1},{"k":"text","v":"{\"a\":null,\"b\":[1]}"}])"));
}

}  // namespace
