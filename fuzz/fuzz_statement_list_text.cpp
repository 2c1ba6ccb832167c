// A transaction's arguments read straight from their text: never past the
// text's end, and for any text the strict reader accepts, either left to the
// value tree or read into exactly the records the tree's decoding gives.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "src/client_sqlite/statement_list_text.h"
#include "src/core/json.h"
#include "src/core/json_decode.h"

namespace {

using velquist_lib::client_sqlite::ClientSqliteStatement;
using velquist_lib::client_sqlite::SqlParameter;

bool same(const SqlParameter& a, const SqlParameter& b) {
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a))
    return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
  if (const auto* x = std::get_if<std::int32_t>(&a)) return *x == std::get<std::int32_t>(b);
  if (const auto* x = std::get_if<std::int64_t>(&a)) return *x == std::get<std::int64_t>(b);
  if (const auto* x = std::get_if<std::string>(&a)) return *x == std::get<std::string>(b);
  // Null; a blob never comes from JSON.
  return std::holds_alternative<std::monostate>(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto direct = velquist_lib::client_sqlite::read_statement_list_text(text);
  auto tree = core::parse_json(text);
  if (!tree) return 0;
  if (!direct) return 0;
  FUZZ_CHECK(tree->is_object());
  auto db = core::decode_json<std::string>((*tree)["db"]);
  auto statements = core::decode_json<std::vector<ClientSqliteStatement>>((*tree)["statements"]);
  FUZZ_CHECK(db && statements);
  FUZZ_CHECK(*db == direct->db);
  FUZZ_CHECK(statements->size() == direct->statements.size());
  for (std::size_t i = 0; i < statements->size(); ++i) {
    const auto& a = (*statements)[i];
    const auto& b = direct->statements[i];
    FUZZ_CHECK(a.query == b.query);
    FUZZ_CHECK(a.parameters.size() == b.parameters.size());
    for (std::size_t k = 0; k < a.parameters.size(); ++k)
      FUZZ_CHECK(same(a.parameters[k], b.parameters[k]));
  }
  return 0;
}
