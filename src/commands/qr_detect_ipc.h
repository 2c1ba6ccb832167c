#pragma once

#include "src/shell/command_rows.h"

// qr_detect over IPC: the QR codes of a managed image, read on a thread of
// the blocking pool while the image's decode lease and queue slot are held.
namespace velquist_lib::commands::qr_detect {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::qr_detect
