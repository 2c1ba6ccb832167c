#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/shell/geometry.h"

namespace shell {

enum class WindowEventKind {
  created,
  shown,
  hidden,
  moved,
  resized,
  focused,
  focus_lost,
  scale_changed,
  theme_changed,
  destroyed,
  drag_drop,  // files dropped on one of the window's pages
};

// "created", "shown", "hidden", "moved", "resized", "focused", "focus-lost",
// "scale-changed", "theme-changed", "destroyed", "drag-drop".
std::string_view window_event_kind_text(WindowEventKind kind);

// The system's light or dark app mode, as a window shows it.
enum class WindowTheme { light, dark };

// "Light", "Dark".
std::string_view window_theme_text(WindowTheme theme);

// Something that happened to one window; the window-event listener and every
// service's hook see each one, on the main thread.
struct WindowEvent {
  std::string window_label;
  WindowEventKind kind = WindowEventKind::created;
  Position position;                       // after the event
  Size size;                               // after the event
  double scale_factor = 1.0;               // scale-changed: the window's new DPI over 96
  WindowTheme theme = WindowTheme::light;  // theme-changed: the new app mode
  // drag_drop: the dropped files in the system's order, and where they were
  // let go (physical pixels, relative to the page).
  std::vector<std::filesystem::path> paths;
  Position drop_position;
};

void to_json(core::Json& json, const WindowEvent& event);

}  // namespace shell
