#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/webview_runtime_double/com_support.h"
#include "tests/webview_runtime_double/devtools_socket.h"

// The double's environment, controllers and pages: each controller is one
// browser target, attached as a flat session, driven the way the stand-in
// backend drives its pages.
namespace webview_double {

namespace wv = webview_double::webview2;

// Connects to the browser at the port and makes the environment; the
// arguments are what the runtime would start its browser with.
core::Result<wv::ComRef<wv::ICoreWebView2Environment>> make_environment(
    std::uint16_t port, std::string browser_arguments);

// Drags files (paths of the browser's side) onto the page hosted in the
// window and lets go at the point (CSS pixels); false when no page is there.
bool drop_files_on(HWND host, const std::vector<std::string>& unix_paths, int x, int y);

}  // namespace webview_double
