#pragma once

#include "src/shell/command_rows.h"

// The client SQLite commands over IPC. The three that open or name a
// database without SQL run on the main thread, the client database's load on
// the blocking pool, the statement commands in their database's lane (never
// on the shared blocking pool, which the key/value commands need while SQL
// waits for its connection).
namespace velquist_lib::commands::client_sqlite {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::client_sqlite
