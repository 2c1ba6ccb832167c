#pragma once

#include "src/client_kv_store/store_files.h"

namespace shell {
class App;
}  // namespace shell

namespace velquist_lib {

// Registers what the key/value store commands and the consent command need
// once the app is built (changes are announced through it): the store
// command context and the consent command's settings write, one mutation of
// settings.json under its lock. Main thread, before the loop runs.
void manage_store_command_states(shell::App& app, client_kv_store::ConfigDirResolver config_dir);

}  // namespace velquist_lib
