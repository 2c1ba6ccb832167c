#include "src/platform/standin/desktop/screen_model.h"

#include <algorithm>

#include "src/platform/standin/desktop/foreign_apps.h"

namespace platform::standin {

ScreenModel& screen_model(Desktop& desktop) {
  return static_cast<ScreenModel&>(
      desktop.module("screen", [](Desktop& d) { return std::make_unique<ScreenModel>(d); }));
}

ScreenModel::ScreenModel(Desktop& desktop) : desktop_(desktop) {}

void ScreenModel::sync_buffers_locked(const std::vector<MonitorSpec>& monitors) {
  buffers_.resize(monitors.size());
  buffer_rects_.resize(monitors.size());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (buffer_rects_[i].width() != monitors[i].rect.width() ||
        buffer_rects_[i].height() != monitors[i].rect.height() || buffers_[i].empty()) {
      buffers_[i] = BgraImage(monitors[i].rect.width(), monitors[i].rect.height(), wallpaper_argb);
    }
    buffer_rects_[i] = monitors[i].rect;
  }
}

bool ScreenModel::paint_monitor(std::size_t index, const std::function<void(BgraImage&)>& paint) {
  std::vector<MonitorSpec> monitors = desktop_.monitors();
  std::lock_guard lock(mutex_);
  sync_buffers_locked(monitors);
  if (index >= buffers_.size()) return false;
  paint(buffers_[index]);
  return true;
}

BgraImage ScreenModel::compose(Rect area) {
  BgraImage out(area.width(), area.height(), 0xFF000000u);
  if (out.empty()) return out;
  std::vector<MonitorSpec> monitors = desktop_.monitors();
  {
    std::lock_guard lock(mutex_);
    sync_buffers_locked(monitors);
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      copy_image(out, buffers_[i], buffer_rects_[i].left - area.left, buffer_rects_[i].top - area.top);
    }
  }
  std::vector<WindowInfo> windows = desktop_.windows();
  ForeignApps* apps = static_cast<ForeignApps*>(desktop_.find_module("apps"));
  // Front first in the list; paint from the back.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const WindowInfo& window = *it;
    if (window.parent || window.message_only || !window.visible || window.minimized) continue;
    if (window.display_affinity == wda::excludefromcapture) continue;
    if (intersect_rects(window.rect, area).empty()) continue;
    if (window.display_affinity == wda::monitor) {
      fill_rect(out, offset_rect(window.rect, -area.left, -area.top), 0xFF000000u);
      continue;
    }
    if ((window.ex_style & ws_ex::layered) != 0) {
      if (!window.layered_bitmap) continue;  // nothing drawn yet: a layered window shows nothing
      const LayeredBitmap& bitmap = *window.layered_bitmap;
      BgraImage layer;
      layer.width = bitmap.size.width;
      layer.height = bitmap.size.height;
      layer.pixels = bitmap.bgra;
      if (layer.pixels.size() != static_cast<std::size_t>(layer.width) * layer.height * 4) continue;
      const unsigned constant = bitmap.constant_alpha;
      if (constant != 255) {
        for (std::uint8_t& byte : layer.pixels) byte = static_cast<std::uint8_t>((byte * constant + 127u) / 255u);
      }
      blend_premultiplied(out, layer, bitmap.position.x - area.left, bitmap.position.y - area.top);
      continue;
    }
    if (apps != nullptr && apps->document(window.hwnd)) {
      apps->paint(window.hwnd, out, Point{area.left, area.top});
      continue;
    }
    fill_rect(out, offset_rect(window.rect, -area.left, -area.top), 0xFFF0F0F0u);
  }
  return out;
}

}  // namespace platform::standin
