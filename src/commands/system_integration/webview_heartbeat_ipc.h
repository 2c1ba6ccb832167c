#pragma once

#include "src/shell/command_rows.h"

// debug_report_webview_heartbeat over IPC: a page's heartbeat filed as its
// label's latest; main thread, the report's label decides where it goes.
namespace velquist_lib::commands::system_integration::webview_heartbeat {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_integration::webview_heartbeat
