#include "src/client_sqlite/close_database.h"

#include <vector>

#include "src/client_sqlite/sqlite_url.h"

namespace velquist_lib::client_sqlite {

core::Status close_client_sqlite_databases(ClientSqliteState& state,
                                           std::optional<std::string_view> db) {
  std::vector<std::shared_ptr<SqlPool>> removed;
  {
    auto databases = TRY(state.databases.lock_or_fail(sqlite_state_lock_poisoned_text()));
    if (db) {
      if (auto found = databases->find(sqlite_database_key(*db)); found != databases->end()) {
        removed.push_back(std::move(found->second));
        databases->erase(found);
      }
    } else {
      for (auto& [url, pool] : *databases) removed.push_back(std::move(pool));
      databases->clear();
    }
  }
  for (const auto& pool : removed) pool->close();
  return {};
}

}  // namespace velquist_lib::client_sqlite
