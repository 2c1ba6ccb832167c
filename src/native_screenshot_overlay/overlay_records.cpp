#include "src/native_screenshot_overlay/overlay_records.h"

#include <fmt/format.h>

#include <array>

namespace velquist_lib::native_screenshot_overlay {

core::Json to_json(const PhysicalRect& rect) {
  core::Json json = core::Json::object();
  json["x"] = rect.x;
  json["y"] = rect.y;
  json["width"] = rect.width;
  json["height"] = rect.height;
  return json;
}

std::string_view native_overlay_progress_label(std::uint8_t value) {
  static constexpr std::array<std::string_view, 9> labels{
      "spawn_requested", "thread_started",      "class_registered",
      "windows_created", "show_requested",      "visibility_snapshot",
      "ready_sent",      "first_paint_started", "first_paint_completed"};
  return value < labels.size() ? labels[value] : labels[0];
}

void raise_native_overlay_progress(std::atomic<std::uint8_t>& progress,
                                   NativeOverlayProgress value) {
  const auto wanted = static_cast<std::uint8_t>(value);
  std::uint8_t seen = progress.load();
  while (seen < wanted && !progress.compare_exchange_weak(seen, wanted)) {
  }
}

std::string native_overlay_thread_name(std::uint64_t session_id) {
  return fmt::format("native-screenshot-overlay-{}", session_id);
}

}  // namespace velquist_lib::native_screenshot_overlay
