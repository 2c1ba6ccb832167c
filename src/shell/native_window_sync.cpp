#include "src/shell/native_window_sync.h"

#include <algorithm>
#include <string>

#include "src/platform/os_info.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/shell/log.h"

namespace shell {

namespace {

void warn_if_failed(const core::Status& status, std::string_view what, std::string_view label) {
  if (!status) {
    log(LogLevel::warn, windows_log_target,
        std::string(what) + " of window " + std::string(label) + " failed: " + status.error());
  }
}

struct NativeWindowFrame {
  Position position;  // the outer corner
  Size size;          // the page's (client) size
  bool minimized = false;
  bool maximized = false;
};

std::uint32_t extent(std::int32_t from, std::int32_t to) {
  return static_cast<std::uint32_t>(std::max(0, to - from));
}

std::optional<NativeWindowFrame> read_native_frame(platform::Hwnd hwnd) {
  auto outer = platform::get_window_rect(hwnd);
  auto client = platform::get_client_rect(hwnd);
  if (!outer || !client) return std::nullopt;
  return NativeWindowFrame{
      Position{outer->left, outer->top},
      Size{extent(client->left, client->right), extent(client->top, client->bottom)},
      platform::is_iconic(hwnd), platform::is_zoomed(hwnd)};
}

// Main thread. The setters move the native window only where it is not
// already, so nothing here echoes back as a new native change.
void follow_native_frame(App& app, const std::string& label, platform::Hwnd hwnd) {
  auto info = app.window(label);
  const std::optional<NativeWindowFrame> read = read_native_frame(hwnd);
  if (!info || !read) return;
  const NativeWindowFrame& frame = *read;
  if (info->minimized != frame.minimized) {
    warn_if_failed(app.set_window_minimized(label, frame.minimized), "following a minimise", label);
  }
  // A minimised window's frame is the system's parking place, not its own.
  if (frame.minimized) return;
  if (info->maximized != frame.maximized) {
    warn_if_failed(app.set_window_maximized(label, frame.maximized), "following a maximise", label);
    info = app.window(label);
    if (!info) return;
  }
  if (info->position != frame.position)
    warn_if_failed(app.set_window_position(label, frame.position), "following a move", label);
  if (info->size != frame.size)
    warn_if_failed(app.set_window_size(label, frame.size), "following a resize", label);
}

}  // namespace

void observe_native_window_change(App& app, std::string_view label, platform::Hwnd hwnd) {
  std::weak_ptr<App> weak = app.weak_from_this();
  app.post_to_main_thread([weak, label = std::string(label), hwnd] {
    if (auto running = weak.lock()) follow_native_frame(*running, label, hwnd);
  });
}

void observe_native_scale_change(App& app, std::string_view label, std::uint32_t dpi) {
  std::weak_ptr<App> weak = app.weak_from_this();
  app.post_to_main_thread([weak, label = std::string(label), dpi] {
    auto running = weak.lock();
    if (!running) return;
    if (auto info = running->window(label)) {
      if (dpi != 0) {
        warn_if_failed(running->observe_window_scale(label, static_cast<double>(dpi) / 96.0),
                       "following a DPI change", label);
      }
      warn_if_failed(running->set_window_size(label, info->size), "following a DPI change", label);
    }
  });
}

void observe_native_focus_change(App& app, std::string_view label, bool focused) {
  std::weak_ptr<App> weak = app.weak_from_this();
  app.post_to_main_thread([weak, label = std::string(label), focused] {
    auto running = weak.lock();
    if (running && running->window(label)) {
      warn_if_failed(running->observe_window_focus(label, focused), "following a focus change",
                     label);
    }
  });
}

void observe_native_theme_change(App& app, std::string_view label) {
  std::weak_ptr<App> weak = app.weak_from_this();
  app.post_to_main_thread([weak, label = std::string(label)] {
    auto running = weak.lock();
    if (running && running->window(label)) {
      warn_if_failed(running->observe_window_theme(label, running->app_theme()),
                     "following a theme change", label);
    }
  });
}

WindowTheme system_window_theme() {
  auto foreground = platform::ui_foreground_color();
  if (!foreground) return WindowTheme::light;
  const std::uint32_t red = (*foreground >> 16) & 0xFFu;
  const std::uint32_t green = (*foreground >> 8) & 0xFFu;
  const std::uint32_t blue = *foreground & 0xFFu;
  // Light text: the weighting Windows' own guidance gives for "is this colour light".
  return 5 * red + 2 * green + blue > 8 * 128 ? WindowTheme::dark : WindowTheme::light;
}

}  // namespace shell
