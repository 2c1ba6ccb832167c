#pragma once

#include "src/shell/command_rows.h"

// The seven client KV store commands over IPC, each run on the blocking pool
// under the store file's lock.
namespace velquist_lib::commands::client_kv_store {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::client_kv_store
