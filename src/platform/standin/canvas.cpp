#include "src/platform/canvas.h"

#include <algorithm>
#include <cstdlib>

#include "src/platform/standin/desktop/canvas_model.h"
#include "src/platform/standin/desktop/window_internals.h"

namespace platform {

using standin::BgraImage;
using standin::canvas_model;
using standin::CanvasModel;
using standin::current_desktop;
using standin::fault_of;
using standin::model;
using standin::win32_fail;

namespace {

struct Locked {
  std::shared_ptr<standin::Desktop> desktop = current_desktop();
  CanvasModel& canvas = canvas_model(*desktop);
  std::unique_lock<std::mutex> lock{canvas.mutex};
};

std::optional<Win32Error> faulted(std::string_view call) {
  if (auto fault = fault_of(model(), call)) return Win32Error{fault->code};
  return std::nullopt;
}

// Where a DC may draw: its target's bounds narrowed by its clip.
Rect drawable(const CanvasModel::DcRecord& dc, const BgraImage& image) {
  Rect bounds{0, 0, image.width, image.height};
  return dc.clip ? intersect_rects(bounds, *dc.clip) : bounds;
}

void put(BgraImage& image, const Rect& area, int x, int y, std::uint32_t argb) {
  if (area.contains(Point{x, y})) image.set_pixel(x, y, argb);
}

std::uint32_t argb_of(ColorRef color) {
  return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

}  // namespace

Hdc paint_dc(Hwnd hwnd) {
  auto info = current_desktop()->window_info(hwnd);
  if (!info) return Hdc{};
  const Rect client = info->client_rect;
  return canvas_model(*current_desktop()).window_dc(hwnd, Size{client.width(), client.height()});
}

Win32Result<Hdc> create_compatible_dc(Hdc dc) {
  if (auto fault = faulted("CreateCompatibleDC")) return std::unexpected(*fault);
  Locked at;
  if (dc && !at.canvas.dcs.contains(dc.value)) return win32_fail(error_code::invalid_handle);
  const std::uintptr_t handle = ++at.canvas.next_handle;
  at.canvas.dcs[handle] = {};
  return Hdc{handle};
}

Win32Result<Hgdiobj> create_compatible_bitmap(Hdc dc, std::int32_t width, std::int32_t height) {
  if (auto fault = faulted("CreateCompatibleBitmap")) return std::unexpected(*fault);
  Locked at;
  if (!at.canvas.dcs.contains(dc.value) || width <= 0 || height <= 0)
    return win32_fail(error_code::invalid_parameter);
  const std::uintptr_t handle = ++at.canvas.next_handle;
  at.canvas.objects[handle] = CanvasModel::Object{CanvasModel::Object::Kind::bitmap,
                                                  std::make_shared<BgraImage>(width, height), 0, 1};
  return Hgdiobj{handle};
}

Win32Result<Hgdiobj> select_object(Hdc dc, Hgdiobj object) {
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  auto o = at.canvas.objects.find(object.value);
  if (d == at.canvas.dcs.end() || o == at.canvas.objects.end())
    return win32_fail(error_code::invalid_handle);
  if (o->second.kind == CanvasModel::Object::Kind::bitmap && d->second.window)
    return win32_fail(error_code::invalid_parameter);
  std::uintptr_t& slot = o->second.kind == CanvasModel::Object::Kind::bitmap ? d->second.bitmap
                         : o->second.kind == CanvasModel::Object::Kind::pen  ? d->second.pen
                                                                             : d->second.brush;
  const Hgdiobj previous{slot};
  slot = object.value;
  return previous;
}

void delete_dc(Hdc dc) {
  Locked at;
  at.canvas.dcs.erase(dc.value);
}

void delete_object(Hgdiobj object) {
  Locked at;
  at.canvas.objects.erase(object.value);
}

Win32Result<std::int32_t> save_dc(Hdc dc) {
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  if (d == at.canvas.dcs.end()) return win32_fail(error_code::invalid_handle);
  auto& record = d->second;
  record.saved.push_back({record.clip, record.pen, record.brush, record.bitmap});
  return static_cast<std::int32_t>(record.saved.size());
}

Win32Result<void> restore_dc(Hdc dc, std::int32_t saved) {
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  if (d == at.canvas.dcs.end()) return win32_fail(error_code::invalid_handle);
  auto& record = d->second;
  const auto count = static_cast<std::int32_t>(record.saved.size());
  const std::int32_t index = saved < 0 ? count + saved : saved - 1;
  if (index < 0 || index >= count) return win32_fail(error_code::invalid_parameter);
  const CanvasModel::SavedState state = record.saved[static_cast<std::size_t>(index)];
  record.saved.resize(static_cast<std::size_t>(index));
  record.clip = state.clip;
  record.pen = state.pen;
  record.brush = state.brush;
  record.bitmap = state.bitmap;
  return {};
}

Win32Result<void> intersect_clip_rect(Hdc dc, const Rect& rect) {
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  if (d == at.canvas.dcs.end()) return win32_fail(error_code::invalid_handle);
  auto& clip = d->second.clip;
  clip = clip ? intersect_rects(*clip, rect) : rect;
  return {};
}

Win32Result<std::int32_t> stretch_dibits(Hdc dc, const Rect& target, const Rect& source,
                                         const TopDownDib& dib) {
  if (auto fault = faulted("StretchDIBits")) return std::unexpected(*fault);
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  if (d == at.canvas.dcs.end()) return win32_fail(error_code::invalid_handle);
  BgraImage* image = at.canvas.target_locked(d->second);
  const auto needed =
      static_cast<std::size_t>(dib.width) * static_cast<std::size_t>(dib.height) * 4;
  if (image == nullptr || dib.width <= 0 || dib.height <= 0 || dib.bgra.size() < needed ||
      target.empty() || source.empty())
    return win32_fail(error_code::invalid_parameter);
  const Rect area = intersect_rects(drawable(d->second, *image), target);
  const bool one_to_one = source.width() == target.width() && source.height() == target.height();
  for (int y = area.top; y < area.bottom; ++y) {
    const int sy = source.top + static_cast<int>(static_cast<std::int64_t>(y - target.top) *
                                                 source.height() / target.height());
    if (sy < 0 || sy >= dib.height) continue;
    std::uint8_t* out = image->row(y);
    const std::uint8_t* in = dib.bgra.data() + static_cast<std::size_t>(sy) * dib.width * 4;
    if (one_to_one) {
      const int sx = source.left + (area.left - target.left);
      const int from = std::max(sx, 0);
      const int to = std::min(sx + area.width(), dib.width);
      if (to > from)
        std::copy_n(in + static_cast<std::size_t>(from) * 4,
                    static_cast<std::size_t>(to - from) * 4,
                    out + static_cast<std::size_t>(area.left + (from - sx)) * 4);
      continue;
    }
    for (int x = area.left; x < area.right; ++x) {
      const int sx = source.left + static_cast<int>(static_cast<std::int64_t>(x - target.left) *
                                                    source.width() / target.width());
      if (sx < 0 || sx >= dib.width) continue;
      std::copy_n(in + static_cast<std::size_t>(sx) * 4, 3, out + static_cast<std::size_t>(x) * 4);
      out[static_cast<std::size_t>(x) * 4 + 3] = 0xFF;
    }
  }
  return source.height();
}

Win32Result<void> bit_blt(Hdc target, const Rect& target_rect, Hdc source, Point source_origin,
                          std::uint32_t rop) {
  if (auto fault = faulted("BitBlt")) return std::unexpected(*fault);
  Locked at;
  auto t = at.canvas.dcs.find(target.value);
  auto s = at.canvas.dcs.find(source.value);
  if (t == at.canvas.dcs.end() || s == at.canvas.dcs.end() || rop != raster::srccopy)
    return win32_fail(error_code::invalid_handle);
  BgraImage* out = at.canvas.target_locked(t->second);
  BgraImage* in = at.canvas.target_locked(s->second);
  if (out == nullptr || in == nullptr) return win32_fail(error_code::invalid_handle);
  const Rect area = intersect_rects(drawable(t->second, *out), target_rect);
  for (int y = area.top; y < area.bottom; ++y) {
    const int sy = source_origin.y + (y - target_rect.top);
    std::uint8_t* row = out->row(y);
    for (int x = area.left; x < area.right;) {
      const int sx = source_origin.x + (x - target_rect.left);
      if (sy >= 0 && sy < in->height && sx >= 0 && sx < in->width) {
        const int run = std::min(area.right - x, in->width - sx);
        std::copy_n(in->row(sy) + static_cast<std::size_t>(sx) * 4,
                    static_cast<std::size_t>(run) * 4, row + static_cast<std::size_t>(x) * 4);
        x += run;
      } else {
        out->set_pixel(x, y, 0xFF000000u);
        ++x;
      }
    }
  }
  return {};
}

Win32Result<void> pat_blt(Hdc dc, const Rect& rect, std::uint32_t rop) {
  if (auto fault = faulted("PatBlt")) return std::unexpected(*fault);
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  if (d == at.canvas.dcs.end() || rop != raster::blackness)
    return win32_fail(error_code::invalid_handle);
  BgraImage* image = at.canvas.target_locked(d->second);
  if (image == nullptr) return win32_fail(error_code::invalid_handle);
  standin::fill_rect(*image, intersect_rects(drawable(d->second, *image), rect), 0xFF000000u);
  return {};
}

Win32Result<void> alpha_blend(Hdc target, const Rect& target_rect, Hdc source,
                              const Rect& source_rect, std::uint8_t constant_alpha) {
  if (auto fault = faulted("AlphaBlend")) return std::unexpected(*fault);
  Locked at;
  auto t = at.canvas.dcs.find(target.value);
  auto s = at.canvas.dcs.find(source.value);
  if (t == at.canvas.dcs.end() || s == at.canvas.dcs.end())
    return win32_fail(error_code::invalid_handle);
  BgraImage* out = at.canvas.target_locked(t->second);
  BgraImage* in = at.canvas.target_locked(s->second);
  if (out == nullptr || in == nullptr || target_rect.empty() || source_rect.empty() ||
      source_rect.left < 0 || source_rect.top < 0 || source_rect.right > in->width ||
      source_rect.bottom > in->height)
    return win32_fail(error_code::invalid_parameter);
  const Rect area = intersect_rects(drawable(t->second, *out), target_rect);
  const unsigned a = constant_alpha;
  if (source_rect.width() == 1 && source_rect.height() == 1) {
    // One pixel stretched over the target: a table per channel.
    const std::uint8_t* from =
        in->row(source_rect.top) + static_cast<std::size_t>(source_rect.left) * 4;
    std::uint8_t table[3][256];
    for (int c = 0; c < 3; ++c)
      for (unsigned v = 0; v < 256; ++v)
        table[c][v] = static_cast<std::uint8_t>((from[c] * a + v * (255u - a) + 127u) / 255u);
    for (int y = area.top; y < area.bottom; ++y) {
      std::uint8_t* to = out->row(y) + static_cast<std::size_t>(area.left) * 4;
      for (int x = area.left; x < area.right; ++x, to += 4) {
        to[0] = table[0][to[0]];
        to[1] = table[1][to[1]];
        to[2] = table[2][to[2]];
      }
    }
    return {};
  }
  for (int y = area.top; y < area.bottom; ++y) {
    const int sy =
        source_rect.top + static_cast<int>(static_cast<std::int64_t>(y - target_rect.top) *
                                           source_rect.height() / target_rect.height());
    std::uint8_t* row = out->row(y);
    for (int x = area.left; x < area.right; ++x) {
      const int sx =
          source_rect.left + static_cast<int>(static_cast<std::int64_t>(x - target_rect.left) *
                                              source_rect.width() / target_rect.width());
      const std::uint8_t* from = in->row(sy) + static_cast<std::size_t>(sx) * 4;
      std::uint8_t* to = row + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c)
        to[c] = static_cast<std::uint8_t>((from[c] * a + to[c] * (255u - a) + 127u) / 255u);
    }
  }
  return {};
}

Win32Result<Hgdiobj> create_solid_brush(ColorRef color) {
  Locked at;
  const std::uintptr_t handle = ++at.canvas.next_handle;
  at.canvas.objects[handle] =
      CanvasModel::Object{CanvasModel::Object::Kind::brush, nullptr, color & 0xFFFFFFu, 1};
  return Hgdiobj{handle};
}

Win32Result<void> fill_rect(Hdc dc, const Rect& rect, Hgdiobj brush) {
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  auto b = at.canvas.objects.find(brush.value);
  if (d == at.canvas.dcs.end() || b == at.canvas.objects.end() ||
      b->second.kind != CanvasModel::Object::Kind::brush)
    return win32_fail(error_code::invalid_handle);
  BgraImage* image = at.canvas.target_locked(d->second);
  if (image == nullptr) return win32_fail(error_code::invalid_handle);
  standin::fill_rect(*image, intersect_rects(drawable(d->second, *image), rect),
                     argb_of(b->second.color));
  return {};
}

Win32Result<Hgdiobj> create_pen(std::int32_t style, std::int32_t width, ColorRef color) {
  if (style != ps_solid) return win32_fail(error_code::invalid_parameter);
  Locked at;
  const std::uintptr_t handle = ++at.canvas.next_handle;
  at.canvas.objects[handle] = CanvasModel::Object{CanvasModel::Object::Kind::pen, nullptr,
                                                  color & 0xFFFFFFu, std::max(width, 1)};
  return Hgdiobj{handle};
}

Win32Result<void> move_to(Hdc dc, Point point) {
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  if (d == at.canvas.dcs.end()) return win32_fail(error_code::invalid_handle);
  d->second.position = point;
  return {};
}

// A solid pen's line: a square of the pen's width at every point of the
// path, the end point left out, as GDI draws it.
Win32Result<void> line_to(Hdc dc, Point point) {
  Locked at;
  auto d = at.canvas.dcs.find(dc.value);
  if (d == at.canvas.dcs.end()) return win32_fail(error_code::invalid_handle);
  BgraImage* image = at.canvas.target_locked(d->second);
  if (image == nullptr) return win32_fail(error_code::invalid_handle);
  ColorRef color = 0;
  std::int32_t width = 1;
  if (auto pen = at.canvas.objects.find(d->second.pen); pen != at.canvas.objects.end()) {
    color = pen->second.color;
    width = pen->second.width;
  }
  const Rect area = drawable(d->second, *image);
  const std::uint32_t argb = argb_of(color);
  Point from = d->second.position;
  const int dx = std::abs(point.x - from.x);
  const int dy = -std::abs(point.y - from.y);
  const int step_x = from.x < point.x ? 1 : -1;
  const int step_y = from.y < point.y ? 1 : -1;
  int error = dx + dy;
  const int low = -(width / 2);
  while (from != point) {
    for (int oy = low; oy < low + width; ++oy)
      for (int ox = low; ox < low + width; ++ox) put(*image, area, from.x + ox, from.y + oy, argb);
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      from.x += step_x;
    }
    if (twice <= dx) {
      error += dx;
      from.y += step_y;
    }
  }
  d->second.position = point;
  return {};
}

}  // namespace platform
