#pragma once

#include "src/shell/command_rows.h"

// The desktop queries over IPC (processes, the foreground application, the
// cursor) and the selection recovery's start; main thread.
namespace velquist_lib::commands::application_queries {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::application_queries
