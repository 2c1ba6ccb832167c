#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.h"
#include "src/core/json.h"
#include "src/platform/webview.h"

namespace shell {

struct WindowOptions {
  std::string label;
  std::string title;
  Position position;
  Size size{800, 600};
  bool visible = true;
};

struct WebviewConfig {
  std::string label;
  // A path ("/index.html") is on the application origin; anything else is
  // taken as a full URL.
  std::string url = "/";
  std::vector<std::string> initialization_scripts;  // after the shell's and the services'
  std::optional<platform::WebviewBounds> bounds;      // none: the whole window
};

// A window as the shell keeps it.
struct WindowInfo {
  std::string label;
  std::string title;
  Position position;
  Size size;
  bool visible = true;
  bool focused = false;
  std::vector<std::string> webviews;  // in creation order
};

void to_json(core::Json& json, const WindowInfo& info);

}  // namespace shell
