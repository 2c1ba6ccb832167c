#pragma once

#include <string>

#include "src/core/result.h"
#include "src/platform/webview.h"

// The Windows backend's page capture: the page as the runtime draws it
// (CapturePreview), for the screen grab.
namespace platform::windows {

// PNG bytes; fails for a webview of another backend, a closed one, or with
// the runtime's HRESULT.
core::Result<std::string> capture_webview_png(Webview& webview);

}  // namespace platform::windows
