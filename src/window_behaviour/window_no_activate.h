#pragma once

#include <string_view>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// Making a window one that clicks never activate: WS_EX_NOACTIVATE in its
// extended style, read back to be sure. The capsule also closes its focus
// boundary again, so a keyboard opening before does not outlive this.
namespace velquist_lib::commands::window {

// Main thread. Fails with "GetWindowLongW failed with Win32 error {code}",
// "SetWindowLongW failed with Win32 error {code}", "WS_EX_NOACTIVATE was not
// applied to the window", the native-window text, or for the capsule the
// boundary's error.
core::Status apply_window_no_activate_style(shell::App& app, std::string_view label);

}  // namespace velquist_lib::commands::window
