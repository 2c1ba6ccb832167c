#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/client_sqlite/client_sqlite_records.h"

// A transaction's arguments read straight from their JSON text into records:
// a list of a thousand statements would otherwise be built as a value tree of
// some seven thousand values first, and then copied out of it.
namespace velquist_lib::client_sqlite {

struct StatementListArgs {
  std::string db;
  std::vector<ClientSqliteStatement> statements;
};

// {"db": <string>, "statements": [{"query": <string>, "values": [...]}...]}
// from a text the strict reader has accepted, with exactly the records the
// value tree's decoding gives (each value bound by bind_json_parameter).
// Other members are passed over, as that decoding does. None for anything
// else: a key given twice in one object, a statement written as an array, a
// missing or mistyped member (whose failure the tree's decoding words).
std::optional<StatementListArgs> read_statement_list_text(std::string_view checked_text);

}  // namespace velquist_lib::client_sqlite
