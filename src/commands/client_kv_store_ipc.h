#pragma once

#include "src/shell/invoke.h"

// The seven client KV store commands over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

// Run on the blocking pool under the store file's lock.
void client_kv_store_initialize(shell::Invoke call);
void client_kv_store_read(shell::Invoke call);
void client_kv_store_snapshot(shell::Invoke call);
void client_kv_store_mutate(shell::Invoke call);
void client_kv_store_get_reserved(shell::Invoke call);
void client_kv_store_set_reserved(shell::Invoke call);
void client_kv_store_flush(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
