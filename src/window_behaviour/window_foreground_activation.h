#pragma once

#include <string_view>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// Bringing an application window to the foreground for keyboard use. The
// capsule's focus boundary is opened first and closed again when the
// activation did not take; for the other windows a refused request is not an
// error (the system's foreground lock decides, nothing we can mend).
namespace velquist_lib::commands::window {

// Main thread. "Window '{label}' not found", the native-window text, and for
// the capsule "SetForegroundWindow was rejected by Windows", the
// BringWindowToTop error or "window did not become foreground after
// activation request".
core::Status activate_window_foreground(shell::App& app, std::string_view label);

}  // namespace velquist_lib::commands::window
