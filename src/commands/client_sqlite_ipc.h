#pragma once

#include "src/shell/invoke.h"

// The client SQLite commands over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

// The three synchronous ones run on the main thread, the others on the
// blocking pool.
void get_client_sqlite_db_url(shell::Invoke call);
void client_sqlite_load(shell::Invoke call);
void client_sqlite_load_cache_db(shell::Invoke call);
void client_sqlite_load_client_db(shell::Invoke call);
void client_sqlite_select(shell::Invoke call);
void client_sqlite_execute(shell::Invoke call);
void client_sqlite_execute_transaction(shell::Invoke call);
void client_sqlite_register_write_fence(shell::Invoke call);
void client_sqlite_clear_write_fence(shell::Invoke call);
void client_sqlite_execute_fenced(shell::Invoke call);
void client_sqlite_close(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
