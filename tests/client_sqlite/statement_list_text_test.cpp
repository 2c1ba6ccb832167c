#include "src/client_sqlite/statement_list_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "src/core/json.h"
#include "src/core/json_decode.h"

namespace {

using namespace velquist_lib::client_sqlite;

// A parameter as text that tells every kind and every bit apart (-0.0 from
// 0.0, 1 as i32 from 1 as i64).
std::string shown(const SqlParameter& parameter) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          return "i32:" + std::to_string(value);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return "i64:" + std::to_string(value);
        } else if constexpr (std::is_same_v<T, double>) {
          return "f64:" + std::to_string(std::bit_cast<std::uint64_t>(value));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return "text:" + value;
        } else {
          return "blob:" + value.bytes;
        }
      },
      parameter);
}

std::string shown(const StatementListArgs& args) {
  std::string text = "db=" + args.db;
  for (const auto& statement : args.statements) {
    text += "\n" + statement.query + " <-";
    for (const auto& parameter : statement.parameters) text += " " + shown(parameter);
  }
  return text;
}

// What the value tree's decoding makes of the same text, as the command read
// it before.
std::optional<StatementListArgs> through_tree(std::string_view text) {
  auto tree = core::parse_json(text);
  if (!tree || !tree->is_object() || !tree->contains("db") || !tree->contains("statements"))
    return std::nullopt;
  auto db = core::decode_json<std::string>((*tree)["db"]);
  auto statements = core::decode_json<std::vector<ClientSqliteStatement>>((*tree)["statements"]);
  if (!db || !statements) return std::nullopt;
  return StatementListArgs{*db, *statements};
}

std::string list(std::string_view statements) {
  return R"({"db":"sqlite:x.db","statements":)" + std::string(statements) + "}";
}

TEST(StatementListText, ReadsWhatTheValueTreeReads) {
  const std::string cases[] = {
      list("[]"),
      list(R"([{"query":"SELECT 1"}])"),
      list(R"([{"query":"SELECT ?","values":[]}])"),
      // Escapes and text beyond ASCII, in queries, values and the database's name.
      list(R"([{"query":"SELECT\n\"a\" \\ \/ \b\f\r\t","values":["\u00e9\ud83d\ude00\u0000x"]}])"),
      list(R"([{"query":"SELECT 'é😀'","values":["é😀","",""]}])"),
      R"({"db":"sqlite:\u0078.db","statements":[{"query":"SELECT 1"}]})",
      // Numbers at the edges of each kind.
      list(R"([{"query":"q","values":[0,1,-1,9223372036854775807,9223372036854775808,)"
           R"(18446744073709551615,18446744073709551616,-9223372036854775808,)"
           R"(-9223372036854775809,999999999999999999,1000000000000000000,-0,-0.0,0.0,)"
           R"(0.5,1e2,1E-2,1e+2,-2.5,5e-324,2e-400,-2e-400,1.7976931348623157e308]}])"),
      // Literals, and containers bound as their sorted text.
      list(R"([{"query":"q","values":[null,true,false,[],{},[1,[2,{"b":1,"a":2}]],)"
           R"({"z":1,"a":{"y":[],"x":null},"a":"last"},"[not json"]}])"),
      // Whitespace wherever JSON allows it, members in any order, others passed over.
      " \n{ \"statements\" : [ { \"values\" : [ 1 , \"a\" ] , \"query\" : \"q\" } , "
      "{\"extra\":{\"query\":\"no\"},\"query\":\"r\",\"more\":[1,\"]\"]} ] ,\"x\":[{\"y\":1}], "
      "\"db\" : \"d\" }\t",
      list(R"([{"query":"a","values":[1]},{"query":"b","values":[2.5]},{"query":"c"}])"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(core::parse_json(text)) << "a checked text";
    auto direct = read_statement_list_text(text);
    ASSERT_TRUE(direct);
    auto tree = through_tree(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(shown(*direct), shown(*tree));
  }
}

// Whatever it does not read here the caller reads from the value tree, whose
// failure (or last-of-repeated value) is then the one the page has always got.
TEST(StatementListText, LeavesEveryOtherShapeToTheValueTree) {
  const std::string cases[] = {
      "[]",
      "{}",
      R"({"db":"d"})",
      R"({"statements":[]})",
      R"({"db":1,"statements":[]})",
      R"({"db":null,"statements":[]})",
      R"({"db":"d","statements":null})",
      R"({"db":"d","statements":{}})",
      R"({"db":"d","db":"e","statements":[]})",
      R"({"db":"d","statements":[],"statements":[]})",
      R"({"\u0064b":"d","statements":[]})",
      list(R"([["SELECT ?",[1]]])"),
      list(R"([{"values":[]}])"),
      list(R"([{"query":1}])"),
      list(R"([{"query":null}])"),
      list(R"([{"query":"q","values":null}])"),
      list(R"([{"query":"q","values":{}}])"),
      list(R"([{"query":"q","query":"r"}])"),
      list(R"([{"query":"q","values":[],"values":[1]}])"),
      list(R"([1])"),
      list(R"([null])"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(core::parse_json(text)) << "a checked text";
    EXPECT_FALSE(read_statement_list_text(text));
  }
}

// Only texts the reader checked reach it; a cut or faulty one still ends
// inside the text.
TEST(StatementListText, AnUncheckedTextIsNeverReadPastItsEnd) {
  const std::string whole = list(R"([{"query":"q\"","values":[1,"a\\",[{"b":"]"}],2.5]}])");
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(read_statement_list_text(whole.substr(0, size))) << whole.substr(0, size);
  }
  EXPECT_TRUE(read_statement_list_text(whole));
  for (const std::string& text : {list(R"([{"query":"q"}] x)"), list(R"([{"query":"q"}]]])"),
                                  std::string(R"({"db":"d","statements":[]}})")}) {
    EXPECT_FALSE(read_statement_list_text(text)) << text;
  }
}

}  // namespace
