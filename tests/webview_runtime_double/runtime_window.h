#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "src/core/json.h"

// The runtime's own window inside the host's, as the runtime has one: it
// takes the person's mouse and keys from the system and hands them to the page
// as the browser's input events, and shows the page's frames.
namespace webview_double {

// method and params of one DevTools input command (Input.dispatchMouseEvent,
// Input.dispatchKeyEvent).
using InputSink = std::function<void(const std::string& method, core::Json params)>;

// Asks for a picture of the page, which comes back through show_runtime_window_frame.
using FrameRequest = std::function<void()>;

// On the UI thread: a shown child of parent, of no size yet; it ends with its parent or
// DestroyWindow. Null when the system refuses it. While shown it asks for a
// frame twice a second: the browser's own frame events do not come for a page
// that was hidden once.
HWND make_runtime_window(HWND parent, InputSink sink, FrameRequest want_frame);

// On the UI thread: shows or hides the window, and its frame requests with it.
void show_runtime_window(HWND window, bool shown);

// The page's zoom: window pixels over page pixels.
void set_runtime_window_zoom(HWND window, double zoom);

// On the UI thread: shows one frame of the page (a JPEG, as the browser's
// screencast sends it) until the next; a frame that does not decode is left out.
void show_runtime_window_frame(HWND window, std::span<const std::uint8_t> jpeg);

}  // namespace webview_double
