#pragma once

#include <string_view>

#include "src/clipboard/clipboard_operation.h"

namespace velquist_lib::commands::clipboard {

// A clipboard line for a step that went wrong but let the work go on: kind
// degraded in the program's log, an ordinary line in a test's recorder.
void write_clipboard_degraded(ClipboardTrace trace, std::string_view message);

}  // namespace velquist_lib::commands::clipboard
