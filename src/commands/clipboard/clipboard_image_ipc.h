#pragma once

#include "src/shell/command_rows.h"

// write_clipboard_image {handle}: decodes a managed image and puts it on the
// clipboard, on the blocking pool.
namespace velquist_lib::commands::clipboard::clipboard_image {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::clipboard::clipboard_image
