#pragma once

#include "src/shell/command_rows.h"

// open_external_url over IPC: a link checked against its shape and scheme
// allow-list, then opened by the system's handler; open_default_browser and
// search_default_browser start the user's default browser. Main thread, any
// window.
namespace velquist_lib::commands::system_integration::external_url {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_integration::external_url
