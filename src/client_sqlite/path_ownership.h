#pragma once

#include <string_view>

#include "src/client_sqlite/database_kind.h"
#include "src/client_sqlite/storage_paths.h"
#include "src/core/result.h"

namespace velquist_lib::client_sqlite {

// Whether a database URL that arrived over IPC may be opened as this kind:
// not in memory, absolute, no ".." component, and the file where the storage
// layout puts that kind (client: data\velquist.db, cache: cache\cache.db,
// extension: strictly below plugins). After the lexical rules the path is
// resolved through existing links, which must not lead out of the owning
// directory. Runs before any lock or file is touched; only for the extension
// kind does it create the plugins directory. Keeps no state, takes no lock.
core::Status check_client_sqlite_path(std::string_view url, ClientSqliteDatabaseKind kind,
                                      const ClientSqlitePaths& paths);

}  // namespace velquist_lib::client_sqlite
