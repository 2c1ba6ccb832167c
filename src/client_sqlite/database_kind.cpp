#include "src/client_sqlite/database_kind.h"

#include <array>
#include <utility>

namespace velquist_lib::client_sqlite {
namespace {

constexpr std::array<std::pair<ClientSqliteDatabaseKind, std::string_view>, 3> kind_texts{{
    {ClientSqliteDatabaseKind::client, "client"},
    {ClientSqliteDatabaseKind::cache, "cache"},
    {ClientSqliteDatabaseKind::extension, "extension"},
}};

}  // namespace

std::string_view database_kind_text(ClientSqliteDatabaseKind kind) {
  for (const auto& [value, text] : kind_texts) {
    if (value == kind) return text;
  }
  return "extension";
}

std::optional<ClientSqliteDatabaseKind> parse_database_kind(std::string_view text) {
  for (const auto& [value, name] : kind_texts) {
    if (name == text) return value;
  }
  return std::nullopt;
}

}  // namespace velquist_lib::client_sqlite
