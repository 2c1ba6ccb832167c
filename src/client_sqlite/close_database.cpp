#include "src/client_sqlite/close_database.h"

#include <vector>

#include "src/client_sqlite/sqlite_url.h"

namespace velquist_lib::client_sqlite {

core::Status close_client_sqlite_databases(ClientSqliteState& state,
                                           std::optional<std::string_view> db) {
  std::vector<std::shared_ptr<SqlPool>> removed;
  {
    auto databases = TRY(state.databases.lock_or_fail(sqlite_state_lock_poisoned_text()));
    auto readers = TRY(state.readers.lock_or_fail(sqlite_state_lock_poisoned_text()));
    // The readers first: they close at once, the writer may have to wait.
    for (auto* pools : {&*readers, &*databases}) {
      if (db) {
        if (auto found = pools->find(sqlite_database_key(*db)); found != pools->end()) {
          removed.push_back(std::move(found->second));
          pools->erase(found);
        }
      } else {
        for (auto& [url, pool] : *pools) removed.push_back(std::move(pool));
        pools->clear();
      }
    }
  }
  for (const auto& pool : removed) pool->close();
  return {};
}

}  // namespace velquist_lib::client_sqlite
