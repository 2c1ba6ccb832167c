#include "src/platform/standin/desktop/canvas_model.h"

#include <algorithm>

namespace platform::standin {

CanvasModel& canvas_model(Desktop& desktop) {
  return static_cast<CanvasModel&>(
      desktop.module("canvas", [](Desktop&) { return std::make_unique<CanvasModel>(); }));
}

void CanvasModel::on_window_destroyed(Hwnd hwnd) {
  std::lock_guard lock(mutex);
  surfaces.erase(hwnd.value);
  if (auto it = window_dcs.find(hwnd.value); it != window_dcs.end()) {
    dcs.erase(it->second);
    window_dcs.erase(it);
  }
}

Hdc CanvasModel::window_dc(Hwnd hwnd, Size client) {
  std::lock_guard lock(mutex);
  auto& surface = surfaces[hwnd.value];
  if (!surface || surface->width != client.width || surface->height != client.height)
    surface = std::make_shared<BgraImage>(std::max(client.width, 0), std::max(client.height, 0),
                                          0xFFF0F0F0u);
  auto [it, made] = window_dcs.try_emplace(hwnd.value, 0);
  if (made) {
    it->second = ++next_handle;
    dcs[it->second].window = hwnd;
  }
  // A paint starts with a fresh state, as BeginPaint's DC does.
  DcRecord& dc = dcs[it->second];
  dc.clip.reset();
  dc.saved.clear();
  return Hdc{it->second};
}

bool CanvasModel::paint_surface(Hwnd hwnd, BgraImage& out, Point at) {
  std::lock_guard lock(mutex);
  auto it = surfaces.find(hwnd.value);
  if (it == surfaces.end() || !it->second) return false;
  copy_image(out, *it->second, at.x, at.y);
  return true;
}

bool CanvasModel::has_surface(Hwnd hwnd) {
  std::lock_guard lock(mutex);
  auto it = surfaces.find(hwnd.value);
  return it != surfaces.end() && it->second != nullptr;
}

BgraImage* CanvasModel::target_locked(const DcRecord& dc) {
  if (dc.window) {
    auto it = surfaces.find(dc.window.value);
    return it == surfaces.end() ? nullptr : it->second.get();
  }
  auto it = objects.find(dc.bitmap);
  return it == objects.end() ? nullptr : it->second.bitmap.get();
}

}  // namespace platform::standin
