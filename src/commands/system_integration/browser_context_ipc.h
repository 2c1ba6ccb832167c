#pragma once

#include "src/shell/command_rows.h"

// get_browser_context over IPC: the foreground browser, its tab title and
// address as a status record; main thread, any window, never a failure.
namespace velquist_lib::commands::system_integration::browser_context {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_integration::browser_context
