#pragma once

#include "src/shell/command_rows.h"

// direct_updater_check over IPC: the renderer's request checked against the
// running build, then the signed feed asked on a blocking-pool thread. Any
// window; the offered update is kept for the calling page.
namespace velquist_lib::commands::system_integration::updater {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_integration::updater
