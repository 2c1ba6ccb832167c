#pragma once

#include "src/shell/command_rows.h"

// The account token store over IPC: get, set and clear one secret per
// namespace, each as one blocking task; main window only.
namespace velquist_lib::commands::system_integration::account_secure_store {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_integration::account_secure_store
