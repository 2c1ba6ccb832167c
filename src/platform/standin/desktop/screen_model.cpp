#include "src/platform/standin/desktop/screen_model.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "src/platform/standin/desktop/canvas_model.h"
#include "src/platform/standin/desktop/dwm_model.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/notification_area_model.h"

namespace platform::standin {

ScreenModel& screen_model(Desktop& desktop) {
  return static_cast<ScreenModel&>(
      desktop.module("screen", [](Desktop& d) { return std::make_unique<ScreenModel>(d); }));
}

ScreenModel::ScreenModel(Desktop& desktop) : desktop_(desktop) {}

namespace {

// The parts of a window's rectangle its region leaves out, row by row
// (screen x, [left, right)), with the pixels they showed before the window
// painted: a rounded region saves its corners, not the whole window.
struct OutsideRegion {
  struct Span {
    int y, left, right;
  };
  std::vector<Span> spans;
  std::vector<std::uint8_t> pixels;
};

OutsideRegion save_outside_region(const BgraImage& out, const WindowInfo& window, Rect visible,
                                  Rect area) {
  OutsideRegion saved;
  std::vector<std::pair<int, int>> kept;  // [left, right) on screen
  for (int y = visible.top; y < visible.bottom; ++y) {
    const int inside_y = y - window.rect.top;
    kept.clear();
    for (const Rect& part : window.region->rects) {
      if (inside_y < part.top || inside_y >= part.bottom || part.left >= part.right) continue;
      kept.emplace_back(part.left + window.rect.left, part.right + window.rect.left);
    }
    std::sort(kept.begin(), kept.end());
    const std::uint8_t* row = out.row(y - area.top);
    int x = visible.left;
    const auto save_until = [&](int end) {
      end = std::min(end, visible.right);
      if (end <= x) return;
      saved.spans.push_back({y, x, end});
      const std::uint8_t* from = row + static_cast<std::size_t>(x - area.left) * 4;
      saved.pixels.insert(saved.pixels.end(), from, from + static_cast<std::size_t>(end - x) * 4);
    };
    for (const auto& [left, right] : kept) {
      save_until(left);
      x = std::max(x, right);
      if (x >= visible.right) break;
    }
    save_until(visible.right);
  }
  return saved;
}

void restore_outside_region(BgraImage& out, const OutsideRegion& saved, Rect area) {
  const std::uint8_t* from = saved.pixels.data();
  for (const OutsideRegion::Span& span : saved.spans) {
    const std::size_t bytes = static_cast<std::size_t>(span.right - span.left) * 4;
    std::copy_n(from, bytes,
                out.row(span.y - area.top) + static_cast<std::size_t>(span.left - area.left) * 4);
    from += bytes;
  }
}

// One pixel of a page over what lies beneath, by the page's own (straight) alpha.
void blend_over(std::uint8_t* target, const std::uint8_t* pixel) {
  const unsigned alpha = pixel[3];
  if (alpha == 0) return;
  for (int channel = 0; channel < 3; ++channel)
    target[channel] = static_cast<std::uint8_t>(
        (pixel[channel] * alpha + target[channel] * (255u - alpha) + 127u) / 255u);
  target[3] = 0xFF;
}

// Whether the window has no background of its own: the DWM frame extended over
// its whole client area (all margins -1) and no backdrop material switched on.
bool is_glass(const DwmModel* dwm, Hwnd hwnd) {
  if (dwm == nullptr) return false;
  const std::optional<DwmMargins> frame = dwm->frame_extension(hwnd);
  if (!frame || frame->left != -1 || frame->right != -1 || frame->top != -1 || frame->bottom != -1)
    return false;
  const std::optional<AccentPolicy> accent = dwm->accent(hwnd);
  return !accent || accent->accent_state == accent_state::disabled;
}

// The image scaled (nearest pixel) to the client rect, at its place on
// screen: opaque whatever alpha its capture carries (a page is opaque on
// screen), or, with `blend`, over what lies beneath by its alpha (a page over
// glass). Written straight into `out`: a page's picture is as large as the
// screen, and a copy of it per capture was most of a capture's cost.
void paint_client_content(BgraImage& out, const BgraImage& content, Rect client, Rect area,
                          bool blend = false) {
  if (content.empty() || client.width() <= 0 || client.height() <= 0) return;
  const Rect visible = intersect_rects(
      client, Rect{area.left, area.top, area.left + out.width, area.top + out.height});
  if (visible.empty()) return;
  const bool same_size = content.width == client.width() && content.height == client.height();
  for (int y = visible.top; y < visible.bottom; ++y) {
    const int inside_y = y - client.top;
    const int from_y =
        same_size
            ? inside_y
            : static_cast<int>(static_cast<long long>(inside_y) * content.height / client.height());
    const std::uint8_t* source = content.row(from_y);
    std::uint8_t* row = out.row(y - area.top);
    if (same_size && blend) {
      const std::uint8_t* from = source + static_cast<std::size_t>(visible.left - client.left) * 4;
      std::uint8_t* to = row + static_cast<std::size_t>(visible.left - area.left) * 4;
      for (int x = 0; x < visible.width(); ++x)
        blend_over(to + static_cast<std::size_t>(x) * 4, from + static_cast<std::size_t>(x) * 4);
      continue;
    }
    if (same_size) {
      // Whole words, alpha forced: a loop the compiler turns into vector code.
      const std::uint8_t* from = source + static_cast<std::size_t>(visible.left - client.left) * 4;
      std::uint8_t* to = row + static_cast<std::size_t>(visible.left - area.left) * 4;
      for (int x = 0; x < visible.width(); ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, from + static_cast<std::size_t>(x) * 4, 4);
        pixel |= 0xFF000000u;
        std::memcpy(to + static_cast<std::size_t>(x) * 4, &pixel, 4);
      }
      continue;
    }
    for (int x = visible.left; x < visible.right; ++x) {
      const int inside_x = x - client.left;
      const int from_x =
          same_size
              ? inside_x
              : static_cast<int>(static_cast<long long>(inside_x) * content.width / client.width());
      const std::uint8_t* pixel = source + static_cast<std::size_t>(from_x) * 4;
      std::uint8_t* target = row + static_cast<std::size_t>(x - area.left) * 4;
      if (blend) {
        blend_over(target, pixel);
        continue;
      }
      target[0] = pixel[0];
      target[1] = pixel[1];
      target[2] = pixel[2];
      target[3] = 0xFF;
    }
  }
}

}  // namespace

void ScreenModel::set_client_content_source(ClientContentSource source) {
  std::lock_guard lock(mutex_);
  content_ = std::move(source);
}

std::shared_ptr<const BgraImage> ScreenModel::client_content(const WindowInfo& window) {
  ClientContentSource content;
  {
    std::lock_guard lock(mutex_);
    content = content_;
  }
  return content ? content(window) : nullptr;
}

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

BgraImage ScreenModel::compose(Rect area, bool as_seen, std::vector<std::uint8_t> storage) {
  if (area.empty()) return BgraImage(area.width(), area.height(), 0xFF000000u);
  std::vector<MonitorSpec> monitors = desktop_.monitors();
  ClientContentSource content;
  BgraImage out;
  {
    std::lock_guard lock(mutex_);
    content = content_;
    sync_buffers_locked(monitors);
    out = monitor_pixels_locked(area, std::move(storage));
  }
  std::vector<WindowInfo> windows = desktop_.windows();
  // The shell's desktop window shows the wallpaper: the monitors' own pixels.
  const Hwnd shell = desktop_.shell_window();
  ForeignApps* apps = static_cast<ForeignApps*>(desktop_.find_module("apps"));
  CanvasModel* canvas = static_cast<CanvasModel*>(desktop_.find_module("canvas"));
  auto* tray = static_cast<NotificationAreaModel*>(desktop_.find_module("notification-area"));
  std::vector<NotifyIconRecord> icons;
  if (tray != nullptr) icons = tray->icons();
  // The taskbar is the backmost topmost window: its icons lie over every
  // ordinary window and under the topmost ones.
  bool tray_painted = icons.empty();
  const DwmModel* dwm = static_cast<const DwmModel*>(desktop_.find_module("dwm"));
  // Front first in the list; paint from the back.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const WindowInfo& window = *it;
    if (!tray_painted && window.topmost) {
      paint_notification_icons(out, area, icons);
      tray_painted = true;
    }
    if (window.parent || window.message_only || !window.visible || window.minimized) continue;
    if (window.hwnd == shell) continue;
    if (window.display_affinity == wda::excludefromcapture && !as_seen) continue;
    if (intersect_rects(window.rect, area).empty()) continue;
    if (window.region) {
      const Rect visible = intersect_rects(window.rect, area);
      const OutsideRegion under = save_outside_region(out, window, visible, area);
      paint_window(out, window, area, apps, canvas, content, is_glass(dwm, window.hwnd));
      restore_outside_region(out, under, area);
      continue;
    }
    paint_window(out, window, area, apps, canvas, content, is_glass(dwm, window.hwnd));
  }
  if (!tray_painted) paint_notification_icons(out, area, icons);
  return out;
}

void ScreenModel::recycle(BgraImage&& image) {
  std::lock_guard lock(mutex_);
  if (image.pixels.capacity() > spare_.capacity()) spare_ = std::move(image.pixels);
}

BgraImage ScreenModel::monitor_pixels_locked(Rect area, std::vector<std::uint8_t> storage) {
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    const Rect& on = buffer_rects_[i];
    if (intersect_rects(on, area) != area) continue;
    // Wholly on one monitor: its rows copied once, with no black laid first.
    BgraImage out;
    out.width = area.width();
    out.height = area.height();
    const std::size_t need = static_cast<std::size_t>(out.width) * out.height * 4;
    if (storage.capacity() >= need || spare_.capacity() < need) {
      out.pixels = std::move(storage);
    } else {
      out.pixels = std::move(spare_);
      spare_ = {};
    }
    out.pixels.clear();
    out.pixels.reserve(need);
    const std::size_t bytes = static_cast<std::size_t>(out.width) * 4;
    for (int y = area.top; y < area.bottom; ++y) {
      const std::uint8_t* row =
          buffers_[i].row(y - on.top) + static_cast<std::size_t>(area.left - on.left) * 4;
      out.pixels.insert(out.pixels.end(), row, row + bytes);
    }
    return out;
  }
  BgraImage out(area.width(), area.height(), 0xFF000000u);
  for (std::size_t i = 0; i < buffers_.size(); ++i)
    copy_image(out, buffers_[i], buffer_rects_[i].left - area.left,
               buffer_rects_[i].top - area.top);
  return out;
}

void ScreenModel::paint_window(BgraImage& out, const WindowInfo& window, Rect area,
                               ForeignApps* apps, CanvasModel* canvas,
                               const ClientContentSource& content, bool glass) {
  if (window.display_affinity == wda::monitor) {
    fill_rect(out, offset_rect(window.rect, -area.left, -area.top), 0xFF000000u);
    return;
  }
  if ((window.ex_style & ws_ex::layered) != 0) {
    if (!window.layered_bitmap) return;  // nothing drawn yet: a layered window shows nothing
    const LayeredBitmap& bitmap = *window.layered_bitmap;
    BgraImage layer;
    layer.width = bitmap.size.width;
    layer.height = bitmap.size.height;
    layer.pixels = bitmap.bgra;
    if (layer.pixels.size() != static_cast<std::size_t>(layer.width) * layer.height * 4) return;
    const unsigned constant = bitmap.constant_alpha;
    if (constant != 255) {
      for (std::uint8_t& byte : layer.pixels)
        byte = static_cast<std::uint8_t>((byte * constant + 127u) / 255u);
    }
    blend_premultiplied(out, layer, bitmap.position.x - area.left, bitmap.position.y - area.top);
    return;
  }
  if (apps != nullptr && apps->document(window.hwnd)) {
    apps->paint(window.hwnd, out, Point{area.left, area.top});
    return;
  }
  const Rect frame = offset_rect(window.rect, -area.left, -area.top);
  if (canvas != nullptr && canvas->has_surface(window.hwnd)) {
    fill_rect(out, frame, 0xFFF0F0F0u);
    (void)canvas->paint_surface(
        window.hwnd, out,
        Point{window.client_rect.left - area.left, window.client_rect.top - area.top});
    return;
  }
  std::shared_ptr<const BgraImage> shown = content ? content(window) : nullptr;
  if (glass) {
    // No background of its own: only what the page draws shows.
    if (shown && !shown->empty()) paint_client_content(out, *shown, window.client_rect, area, true);
    return;
  }
  if (!shown || shown->empty() || window.client_rect.empty()) {
    fill_rect(out, frame, 0xFFF0F0F0u);
    return;
  }
  // The page's picture covers its client area: only the frame around it is filled.
  const Rect client =
      intersect_rects(offset_rect(window.client_rect, -area.left, -area.top), frame);
  if (client.empty()) {
    fill_rect(out, frame, 0xFFF0F0F0u);
    paint_client_content(out, *shown, window.client_rect, area);
    return;
  }
  fill_rect(out, Rect{frame.left, frame.top, frame.right, client.top}, 0xFFF0F0F0u);
  fill_rect(out, Rect{frame.left, client.bottom, frame.right, frame.bottom}, 0xFFF0F0F0u);
  fill_rect(out, Rect{frame.left, client.top, client.left, client.bottom}, 0xFFF0F0F0u);
  fill_rect(out, Rect{client.right, client.top, frame.right, client.bottom}, 0xFFF0F0F0u);
  paint_client_content(out, *shown, window.client_rect, area);
}

}  // namespace platform::standin
