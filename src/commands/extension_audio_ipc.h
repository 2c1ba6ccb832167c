#pragma once

#include "src/shell/command_rows.h"

// The extensions' audio media sessions over IPC: register a remote audio URL
// for a loopback one, release it, read its last failure. Each runs on the
// task runtime; a refused registration rejects with the network error object.
namespace velquist_lib::commands::extension_audio {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension_audio
