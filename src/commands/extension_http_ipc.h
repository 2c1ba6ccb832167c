#pragma once

#include "src/shell/command_rows.h"

// The extension HTTP fallback over IPC: four commands on the task runtime;
// a request and a body read answer from the HTTP transfer thread once the
// network has.
namespace velquist_lib::commands::extension_http {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension_http
