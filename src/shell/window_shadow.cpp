#include "src/shell/window_shadow.h"

#include <string>

#include "src/platform/dwm.h"
#include "src/shell/app.h"

namespace shell {

core::Status set_window_shadow(App& app, std::string_view label, bool enabled) {
  auto window = app.window(label);
  if (!window) return core::fail("no window labelled " + std::string(label));
  for (const std::string& webview : window->webviews) {
    auto port = app.webview_port(webview);
    const std::uintptr_t handle = port ? port->native_window() : 0;
    if (handle == 0) continue;
    const std::int32_t margin = enabled ? 1 : 0;
    auto set = platform::dwm_extend_frame_into_client_area(platform::Hwnd{handle},
                                                           {margin, margin, margin, margin});
    if (!set) {
      return core::fail("set the shadow of window " + std::string(label) + ": " +
                        platform::hresult_hex(set.error()));
    }
    return {};
  }
  return {};
}

}  // namespace shell
