#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/webview.h"

// The model windows that host one environment's pages. A page either lives in
// a window of its own, which this makes (the stand-in's answer to a webview
// without a parent window), or follows the parent window it was given. The
// page's Chromium window is kept on the model window's client rect and is
// shown and hidden with it, whoever moves or hides the model window.
//
// Threads: the windows this makes belong to one model thread that does
// nothing but pump, so a show or move from any thread (the shell's main
// thread, the control channel) never waits on a thread busy elsewhere.
// Chromium is told on a queue of its own, never from inside the model.
namespace platform::standin {

// What one page's Chromium window should show: its viewport on screen.
struct PageWindowTarget {
  bool visible = false;
  Rect viewport{};         // physical pixels, screen coordinates
  std::uint32_t dpi = 96;  // the model window's

  bool operator==(const PageWindowTarget&) const = default;
};

// Tells Chromium; before is what was last applied (none: nothing yet).
using ApplyPageWindow =
    std::function<core::Status(const std::string& page_label, const PageWindowTarget& target,
                               const std::optional<PageWindowTarget>& before)>;

// Hands one browser input event to the page (Input.* method and params).
using ForwardPageInput = std::function<void(
    const std::string& page_label, const std::string& method, const nlohmann::json& params)>;

// Hands files dropped on a page's window to the page under the point.
using ForwardPageDrop = std::function<void(const std::string& page_label, const FileDrop& drop)>;

struct PageWindowPlacement {
  std::string page_label;
  std::string window_label;  // the model window's label; empty: page_label
  std::string window_title;
  bool decorations = true;  // false: a borderless pop-up window
  bool resizable = false;   // with decorations false: a sizing border at its edges
  bool visible = true;
  std::optional<WebviewBounds> bounds;  // relative to the window's client area
  std::uintptr_t parent_window = 0;     // a model window to follow; 0: one of our own
};

class WebviewWindows {
 public:
  // Mouse and key input the model delivers to a page's window goes to the
  // page through forward, in order, on the queue that tells Chromium; files
  // dropped on it go through forward_drop on the same queue.
  static core::Result<std::unique_ptr<WebviewWindows>> start(std::shared_ptr<Desktop> desktop,
                                                             ApplyPageWindow apply,
                                                             ForwardPageInput forward,
                                                             ForwardPageDrop forward_drop = {});
  // Ends the window thread; its windows go with it.
  ~WebviewWindows();
  WebviewWindows(const WebviewWindows&) = delete;
  WebviewWindows& operator=(const WebviewWindows&) = delete;

  // Places the page in its window (made when it has none) and waits until
  // Chromium shows it there. Any thread but the apply queue's.
  core::Result<Hwnd> attach(const PageWindowPlacement& placement);
  // Shows or hides the page: in a window of its own, the window itself.
  core::Status set_visible(const std::string& page_label, bool visible);
  // In a window of its own, the window's client area takes the bounds' size.
  core::Status set_bounds(const std::string& page_label, const WebviewBounds& bounds);
  // The same two without waiting for Chromium: the model takes the change at
  // once, Chromium follows in order on its queue, and a failure there goes to
  // late on that queue.
  core::Status set_visible_without_waiting(const std::string& page_label, bool visible,
                                           WebviewLateFailure late);
  core::Status set_bounds_without_waiting(const std::string& page_label,
                                          const WebviewBounds& bounds, WebviewLateFailure late);
  // Forgets the page; a window of our own goes when its last page has.
  void detach(const std::string& page_label);
  // The model window hosting the page; null when there is none.
  Hwnd host_window(const std::string& page_label) const;

 private:
  struct Shared;
  explicit WebviewWindows(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::standin
