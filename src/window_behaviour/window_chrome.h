#pragma once

#include <string_view>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// The native look of a catalogue window once the shell made it: the
// compatibility chrome, the taskbar policy and, for the windows that carry
// one, the acrylic material. Main thread.
namespace velquist_lib::commands::window {

// Without compatibility chrome in the catalogue nothing happens; an
// unreadable native window is logged.
void apply_windows_compat_chrome(shell::App& app, std::string_view label);
// The same for a window the native side hosts; a missing handle is logged
// as the hosted window's set-up step.
void apply_hosted_window_chrome(shell::App& app, std::string_view label);

// Shown in the taskbar or not, as the catalogue says. Fails with "WebView
// window '{label}' is missing from ApplicationWindowCatalog" or "apply
// taskbar policy for '{label}': {error}".
core::Status apply_window_taskbar_policy(shell::App& app, std::string_view label);

// What a newly made catalogue window gets: the chrome, the taskbar policy
// and, for "main", "translation" and "ocr", the material. Failures are logged.
void apply_catalogue_window_look(shell::App& app, std::string_view label);

}  // namespace velquist_lib::commands::window
