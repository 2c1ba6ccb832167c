#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/platform/webview.h"
#include "src/shell/geometry.h"
#include "src/shell/window_event.h"

namespace shell {

class App;

// A listener of the webview's main frame and a url, on the main thread.
using PageUrlListener =
    std::function<void(App& app, std::string_view webview_label, std::string_view url)>;

struct WindowOptions {
  std::string label;
  std::string title;
  Position position;
  Size size{800, 600};
  bool visible = true;
  std::optional<Size> min_size{};  // inner size the window is never made smaller than
  bool decorations = true;         // false: no caption or border, the page is the whole window
  bool resizable = false;          // with decorations false: sizing borders at its edges
};

struct WebviewConfig {
  std::string label;
  // A path ("/index.html") is on the application origin; anything else is
  // taken as a full URL.
  std::string url = "/";
  std::vector<std::string> initialization_scripts;  // after the shell's and the services'
  std::optional<platform::WebviewBounds> bounds;    // none: the whole window
  // In this order: before the main frame navigates to a new document, then
  // when that document is committed (a redirect's target, when it redirected).
  std::vector<PageUrlListener> on_navigation_starting{};
  std::vector<PageUrlListener> on_page_load{};
};

// A window as the shell keeps it.
struct WindowInfo {
  std::string label;
  std::string title;
  Position position;
  Size size;
  bool visible = true;
  bool focused = false;
  WindowTheme theme = WindowTheme::light;  // the system's app mode when made, then as reported
  std::vector<std::string> webviews;       // in creation order
  std::optional<Size> min_size{};
  bool minimized = false;
  bool maximized = false;
  bool decorations = true;
  bool resizable = false;
  // The frame a maximized window returns to.
  std::optional<std::pair<Position, Size>> normal_frame{};
};

void to_json(core::Json& json, const WindowInfo& info);

}  // namespace shell
