#pragma once

#include <map>
#include <string>
#include <string_view>

#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"

namespace shell {
class App;
}  // namespace shell

// The native window behind a window label, as the window operations reach it.
namespace velquist_lib::commands::window {

// Windows the program made itself (hosts that own their native window) by label.
struct NativeWindowHandles {
  core::PoisonMutex<std::map<std::string, platform::Hwnd, std::less<>>> by_label;
};

// The label's native window: a registered one, else the one hosting the
// label's webview. Fails with "'{label}' has no native window".
core::Result<platform::Hwnd> window_handle(shell::App& app, std::string_view label);

// "Window '{label}' not found": a window operation's failure for a label with no window.
std::string window_not_found(std::string_view label);

struct WindowFocusState {
  std::string label;
  bool visible = false;
  bool focused = false;  // it is the foreground window
  bool maximized = false;
};

// Reads the three flags once each; fails as window_handle does.
core::Result<WindowFocusState> read_window_focus_state(shell::App& app, std::string_view label);

}  // namespace velquist_lib::commands::window
