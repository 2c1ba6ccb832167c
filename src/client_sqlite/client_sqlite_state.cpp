#include "src/client_sqlite/client_sqlite_state.h"

#include <fmt/format.h>

#include "src/client_sqlite/sqlite_url.h"

namespace velquist_lib::client_sqlite {

std::string sqlite_state_lock_poisoned_text() {
  return fmt::format("SQLite state lock poisoned: {}", core::poisoned_lock_text);
}

ClientSqliteState::ClientSqliteState(ClientSqlitePaths storage_paths, const core::Clock& time,
                                     std::chrono::milliseconds time_limit)
    : paths(std::move(storage_paths)), clock(time), statement_time_limit(time_limit) {}

ClientSqliteState::~ClientSqliteState() {
  closing.request_stop();
  std::map<std::string, std::shared_ptr<SqlPool>> open;
  std::map<std::string, std::shared_ptr<SqlPool>> open_readers;
  {
    // Poisoned or not, the pools are closed.
    auto held = databases.lock();
    open.swap(*held);
    auto held_readers = readers.lock();
    open_readers.swap(*held_readers);
  }
  // Every statement saw the stop already; one wait for all of them.
  const auto give_up_at = std::chrono::steady_clock::now() + exit_close_wait_limit;
  for (auto& [key, pool] : open_readers) (void)pool->interrupt_and_close(give_up_at);
  for (auto& [key, pool] : open) (void)pool->interrupt_and_close(give_up_at);
}

SqlResult<PooledConnection> acquire_for_caller(ClientSqliteState& state, SqlPool& pool) {
  auto connection = TRY(pool.acquire());
  // The state is ending: a connection the interrupted statements gave back
  // before their pool was closed is not lent again.
  if (state.closing.stop_requested()) return core::fail(SqlError::pool_closed());
  connection->set_cancel(state.closing.get_token());
  return connection;
}

core::Result<std::shared_ptr<SqlPool>> get_client_sqlite_pool(ClientSqliteState& state,
                                                              std::string_view url) {
  auto databases = TRY(state.databases.lock_or_fail(sqlite_state_lock_poisoned_text()));
  const auto found = databases->find(sqlite_database_key(url));
  if (found == databases->end())
    return core::fail(fmt::format("SQLite database not loaded: {}", url));
  return found->second;
}

}  // namespace velquist_lib::client_sqlite

namespace velquist_lib::client_sqlite {

core::Result<std::shared_ptr<SqlPool>> get_client_sqlite_reader(ClientSqliteState& state,
                                                                std::string_view url) {
  {
    auto readers = TRY(state.readers.lock_or_fail(sqlite_state_lock_poisoned_text()));
    const auto found = readers->find(sqlite_database_key(url));
    if (found != readers->end()) return found->second;
  }
  return get_client_sqlite_pool(state, url);
}

bool has_client_sqlite_readers(ClientSqliteState& state, const std::string& key) {
  auto readers = state.readers.lock_or_fail(sqlite_state_lock_poisoned_text());
  return readers && (*readers)->contains(key);
}

}  // namespace velquist_lib::client_sqlite
