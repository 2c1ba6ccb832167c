#include "src/window_behaviour/window_handle.h"

#include <fmt/format.h>

#include "src/platform/windowing.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::window {

core::Result<platform::Hwnd> window_handle(shell::App& app, std::string_view label) {
  if (auto* handles = app.try_state<NativeWindowHandles>()) {
    auto registered = handles->by_label.lock();
    if (auto found = registered->find(label); found != registered->end()) return found->second;
  }
  // The native window hosting the label's own webview, else the first
  // webview of the window with that label.
  if (auto port = app.webview_port(label)) {
    if (const std::uintptr_t native = port->native_window(); native != 0)
      return platform::Hwnd{native};
  }
  if (auto window = app.window(label)) {
    for (const std::string& webview : window->webviews) {
      auto port = app.webview_port(webview);
      if (!port) continue;
      if (const std::uintptr_t native = port->native_window(); native != 0)
        return platform::Hwnd{native};
    }
  }
  return core::fail("'" + std::string(label) + "' has no native window");
}

core::Result<WindowFocusState> read_window_focus_state(shell::App& app, std::string_view label) {
  const platform::Hwnd hwnd = TRY(window_handle(app, label));
  WindowFocusState state;
  state.label = std::string(label);
  state.visible = platform::is_window_visible(hwnd);
  state.focused = platform::get_foreground_window() == hwnd;
  state.maximized = platform::is_zoomed(hwnd);
  return state;
}

std::string window_not_found(std::string_view label) {
  return fmt::format("Window '{}' not found", label);
}

}  // namespace velquist_lib::commands::window
