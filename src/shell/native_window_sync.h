#pragma once

#include <string_view>

#include "src/platform/desktop_types.h"
#include "src/shell/window_event.h"

// What a native window became by itself (the user's drag or resize at its
// frame, a minimise or a restore from the taskbar, a DPI change), carried
// into the shell's window so its queries answer what the screen shows and
// its window-event listeners hear of each change. Any thread: the shell's
// window follows on the main thread, from the native window as it is then,
// so a late report never undoes a newer change.
namespace shell {

class App;

// The log target of the shell's window code.
inline constexpr std::string_view windows_log_target = "shell::windows";

void observe_native_window_change(App& app, std::string_view label, platform::Hwnd hwnd);

// The window's DPI changed: its listeners hear of it as a scale change with
// the factor and as a resize, after which a window's frame and pages are
// measured again.
void observe_native_scale_change(App& app, std::string_view label, std::uint32_t dpi);

// The native window was activated or deactivated (WM_ACTIVATE): the focus
// as the listeners hear it follows the top-level window, not the child that
// holds the keyboard inside it.
void observe_native_focus_change(App& app, std::string_view label, bool focused);

// The system's colour settings changed ("ImmersiveColorSet"): the app mode is
// read again, and the window's listeners hear of it when it changed.
void observe_native_theme_change(App& app, std::string_view label);

// The app mode as the UI settings show it: dark when the text colour is
// light. Light when the settings cannot be read.
WindowTheme system_window_theme();

}  // namespace shell
