#pragma once

#include "src/shell/command_rows.h"

// The calling page's default background: transparent, so the window's own
// material shows through, or one colour. Main thread.
//
// make_webview_transparent {}: null. set_webview_background {"r", "g", "b",
// "a"} (0 to 255 each): null, also when the runtime keeps its background (it
// takes only alpha 0 or 255). Both: "webview '{label}' not found".
namespace velquist_lib::commands::window::webview_background {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::webview_background
