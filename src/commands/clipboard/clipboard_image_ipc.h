#pragma once

#include "src/shell/invoke.h"

namespace velquist_lib::command_wrappers {

void write_clipboard_image(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
