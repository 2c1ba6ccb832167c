#pragma once

#include <cstdint>

#include "src/core/result.h"
#include "src/platform/webview.h"

// What a page shows where its document draws nothing (the runtime's default
// background colour): a window's own material shows through a transparent one.
namespace platform {

// Red, green, blue and alpha; alpha 0 is fully transparent.
struct WebviewColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

// Does not wait for the runtime. Fails for a page whose runtime keeps its own
// background.
core::Status set_webview_default_background(Webview& webview, const WebviewColor& color);

}  // namespace platform
