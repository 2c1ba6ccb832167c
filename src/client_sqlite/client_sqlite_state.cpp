#include "src/client_sqlite/client_sqlite_state.h"

#include <fmt/format.h>

#include "src/client_sqlite/sqlite_url.h"

namespace velquist_lib::client_sqlite {

std::string sqlite_state_lock_poisoned_text() {
  return fmt::format("SQLite state lock poisoned: {}", core::poisoned_lock_text);
}

ClientSqliteState::ClientSqliteState(ClientSqlitePaths storage_paths, const core::Clock& time)
    : paths(std::move(storage_paths)), clock(time) {}

core::Result<std::shared_ptr<SqlPool>> get_client_sqlite_pool(ClientSqliteState& state,
                                                              std::string_view url) {
  auto databases = TRY(state.databases.lock_or_fail(sqlite_state_lock_poisoned_text()));
  const auto found = databases->find(sqlite_database_key(url));
  if (found == databases->end()) return core::fail(fmt::format("SQLite database not loaded: {}", url));
  return found->second;
}

}  // namespace velquist_lib::client_sqlite
