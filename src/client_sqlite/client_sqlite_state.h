#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "src/client_sqlite/fifo_mutex.h"
#include "src/client_sqlite/sql_pool.h"
#include "src/client_sqlite/storage_paths.h"
#include "src/core/clock.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"

namespace velquist_lib::client_sqlite {

// "SQLite state lock poisoned: {}".
std::string sqlite_state_lock_poisoned_text();

// Write fences: (database URL text, fence key) -> the token of the current
// holder. One table for every database, in memory only, behind one FIFO
// mutex; it outlives the closing of its databases.
struct WriteFenceTable {
  FifoMutex mutex;
  // Guarded by mutex.
  std::map<std::pair<std::string, std::string>, std::string> tokens;
};

// The process-wide state of the client databases, registered once at
// start-up in this empty form and found by type. Each member guards itself.
class ClientSqliteState {
 public:
  explicit ClientSqliteState(ClientSqlitePaths paths, const core::Clock& clock = core::system_clock());
  ClientSqliteState(const ClientSqliteState&) = delete;
  ClientSqliteState& operator=(const ClientSqliteState&) = delete;

  // Open databases by the URL text under which they were opened, byte for
  // byte. A holder held briefly for one lookup or change, never across a wait.
  core::PoisonMutex<std::map<std::string, std::shared_ptr<SqlPool>>> databases;

  // One gate per URL text, created on first use and never removed; an
  // opening holds its URL's gate from start to end.
  core::PoisonMutex<std::map<std::string, std::shared_ptr<FifoMutex>>> load_gates;

  WriteFenceTable write_fences;

  const ClientSqlitePaths paths;
  const core::Clock& clock;
};

// The open pool under exactly this URL text. Fails with "SQLite state lock
// poisoned: {}" or "SQLite database not loaded: {url}".
core::Result<std::shared_ptr<SqlPool>> get_client_sqlite_pool(ClientSqliteState& state,
                                                              std::string_view url);

}  // namespace velquist_lib::client_sqlite
