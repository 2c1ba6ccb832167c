#include "src/shell/window_event.h"

#include <array>

namespace shell {

namespace {

struct WindowKindText {
  WindowEventKind kind;
  std::string_view text;
};

constexpr std::array window_kind_texts{
    WindowKindText{WindowEventKind::created, "created"},
    WindowKindText{WindowEventKind::shown, "shown"},
    WindowKindText{WindowEventKind::hidden, "hidden"},
    WindowKindText{WindowEventKind::moved, "moved"},
    WindowKindText{WindowEventKind::resized, "resized"},
    WindowKindText{WindowEventKind::focused, "focused"},
    WindowKindText{WindowEventKind::focus_lost, "focus-lost"},
    WindowKindText{WindowEventKind::scale_changed, "scale-changed"},
    WindowKindText{WindowEventKind::theme_changed, "theme-changed"},
    WindowKindText{WindowEventKind::destroyed, "destroyed"},
    WindowKindText{WindowEventKind::drag_drop, "drag-drop"},
};

}  // namespace

std::string_view window_event_kind_text(WindowEventKind kind) {
  for (const auto& entry : window_kind_texts) {
    if (entry.kind == kind) return entry.text;
  }
  return "unknown";
}

std::string_view window_theme_text(WindowTheme theme) {
  return theme == WindowTheme::dark ? "Dark" : "Light";
}

void to_json(core::Json& json, const WindowEvent& event) {
  json = core::Json{{"windowLabel", event.window_label},
                    {"kind", window_event_kind_text(event.kind)},
                    {"position", event.position},
                    {"size", event.size}};
  if (event.kind == WindowEventKind::scale_changed) json["scaleFactor"] = event.scale_factor;
  if (event.kind == WindowEventKind::theme_changed) json["theme"] = window_theme_text(event.theme);
}

}  // namespace shell
