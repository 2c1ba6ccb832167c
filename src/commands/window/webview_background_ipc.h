#pragma once

#include "src/shell/invoke.h"

// The calling page's default background: transparent, so the window's own
// material shows through, or one colour.
namespace velquist_lib::command_wrappers {

// {}: null. Main thread.
void make_webview_transparent(shell::Invoke call);
// {"r", "g", "b", "a"} (0 to 255 each): null, also when the runtime keeps its
// background (it takes only alpha 0 or 255). Main thread.
void set_webview_background(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
