#pragma once

#include "src/shell/command_rows.h"

// The managed image store over IPC: the renderer's leases (retain, release)
// on the main thread; reading an image back, importing raw bytes and picking
// files in the open-file dialog on the blocking pool. Every failure is the
// managed image error's record.
namespace velquist_lib::commands::managed_image {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::managed_image
