#pragma once

#include <optional>
#include <string_view>

namespace velquist_lib::client_sqlite {

// Which of the three database kinds an opening is for. The command that opens
// a database fixes it; the renderer never chooses it.
enum class ClientSqliteDatabaseKind { client, cache, extension };

std::string_view database_kind_text(ClientSqliteDatabaseKind kind);
std::optional<ClientSqliteDatabaseKind> parse_database_kind(std::string_view text);

}  // namespace velquist_lib::client_sqlite
