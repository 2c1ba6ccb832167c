// The overlay windows' WM_PAINT: the frozen frame, dimmed outside the
// selection, the blue outline and the close box, composed in a back buffer
// and copied once; every failing GDI call reported once per window and kind.
#include <bit>

#include "src/native_screenshot_overlay/overlay_geometry.h"
#include "src/native_screenshot_overlay/overlay_log.h"
#include "src/native_screenshot_overlay/overlay_window.h"

namespace velquist_lib::native_screenshot_overlay {

namespace rl = runtime_logging;
using platform::Hdc;
using platform::Point;
using platform::Rect;

namespace {

constexpr std::uint8_t dim_alpha = 115;
constexpr platform::ColorRef outline_colour = platform::rgb(32, 128, 240);
constexpr platform::ColorRef close_fill_colour = platform::rgb(40, 44, 53);
constexpr platform::ColorRef close_cross_colour = platform::rgb(255, 255, 255);

enum class PaintPath {
  empty,
  buffered_created,
  buffered_reused,
  direct_back_buffer_unavailable,
  direct_bitblt_fallback
};

std::string_view path_name(PaintPath path) {
  switch (path) {
    case PaintPath::empty:
      return "empty";
    case PaintPath::buffered_created:
      return "buffered_created";
    case PaintPath::buffered_reused:
      return "buffered_reused";
    case PaintPath::direct_back_buffer_unavailable:
      return "direct_back_buffer_unavailable";
    case PaintPath::direct_bitblt_fallback:
      return "direct_bitblt_fallback";
  }
  return "empty";
}

std::string error_text(const platform::Win32Error& error) {
  return platform::hresult_hex(platform::hresult_from_win32(error.code));
}

std::uint64_t session_of(NativeOverlayWindow& window) {
  auto fields = window.state->fields.lock();
  return fields.poisoned() ? 0 : fields->session_id;
}

void report_overlay_paint_api_failure(NativeOverlayWindow& window, std::uint16_t bit,
                                      std::string_view api, const platform::Win32Error& error) {
  if ((window.gdi_failures & bit) != 0) return;
  window.gdi_failures = static_cast<std::uint16_t>(window.gdi_failures | bit);
  log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                      "[ocr-timing] native_overlay.paint_api_failed session={} monitor={} api={} "
                      "error={}",
                      session_of(window), window.monitor.index, api, error_text(error));
}

Rect window_rect(const NativeOverlayWindow& window) {
  return Rect{0, 0, static_cast<std::int32_t>(window.monitor.width),
              static_cast<std::int32_t>(window.monitor.height)};
}

void draw_frozen_frame(Hdc dc, NativeOverlayWindow& window) {
  const Rect whole = window_rect(window);
  const platform::TopDownDib dib{whole.right, whole.bottom, window.bgra};
  if (auto drawn = platform::stretch_dibits(dc, whole, whole, dib); !drawn)
    report_overlay_paint_api_failure(window, 1, "StretchDIBits", drawn.error());
}

void dim_overlay_window(Hdc dc, NativeOverlayWindow& window) {
  auto memory = platform::create_compatible_dc(dc);
  if (!memory)
    return report_overlay_paint_api_failure(window, 2, "CreateCompatibleDC", memory.error());
  auto pixel = platform::create_compatible_bitmap(dc, 1, 1);
  if (!pixel) {
    report_overlay_paint_api_failure(window, 4, "CreateCompatibleBitmap", pixel.error());
    platform::delete_dc(*memory);
    return;
  }
  auto previous = platform::select_object(*memory, *pixel);
  if (auto black = platform::pat_blt(*memory, Rect{0, 0, 1, 1}, platform::raster::blackness);
      !black)
    report_overlay_paint_api_failure(window, 8, "PatBlt", black.error());
  if (auto blended =
          platform::alpha_blend(dc, window_rect(window), *memory, Rect{0, 0, 1, 1}, dim_alpha);
      !blended)
    report_overlay_paint_api_failure(window, 16, "AlphaBlend", blended.error());
  if (previous && *previous) (void)platform::select_object(*memory, *previous);
  platform::delete_object(*pixel);
  platform::delete_dc(*memory);
}

void line(Hdc dc, Point from, Point to) {
  (void)platform::move_to(dc, from);
  (void)platform::line_to(dc, to);
}

void draw_selection_border(Hdc dc, const NativeOverlayWindow& window, const PhysicalRect& part,
                           const PhysicalRect& whole) {
  const CapturedMonitor& m = window.monitor;
  if (part.width == 0 || part.height == 0 || m.width == 0 || m.height == 0) return;
  if (intersect_physical(part, m) != part) return;
  auto pen = platform::create_pen(platform::ps_solid, 3, outline_colour);
  if (!pen) return;
  auto previous = platform::select_object(dc, *pen);
  const std::int32_t left = part.x - m.x;
  const std::int32_t top = part.y - m.y;
  const std::int32_t right = left + static_cast<std::int32_t>(part.width);
  const std::int32_t bottom = top + static_cast<std::int32_t>(part.height);
  const std::int64_t monitor_right = static_cast<std::int64_t>(m.x) + m.width;
  const std::int64_t monitor_bottom = static_cast<std::int64_t>(m.y) + m.height;
  if (whole.y >= m.y) line(dc, {left, top}, {right, top});
  if (monitor_bottom >= static_cast<std::int64_t>(whole.y) + whole.height)
    line(dc, {left, bottom - 1}, {right, bottom - 1});
  if (whole.x >= m.x) line(dc, {left, top}, {left, bottom});
  if (monitor_right >= static_cast<std::int64_t>(whole.x) + whole.width)
    line(dc, {right - 1, top}, {right - 1, bottom});
  if (previous && *previous) (void)platform::select_object(dc, *previous);
  platform::delete_object(*pen);
}

void draw_close_box(Hdc dc, const NativeOverlayWindow& window) {
  const Rect box = close_box_rect(window.monitor.scale_factor, window.monitor.width);
  if (auto brush = platform::create_solid_brush(close_fill_colour)) {
    (void)platform::fill_rect(dc, box, *brush);
    platform::delete_object(*brush);
  }
  auto pen = platform::create_pen(platform::ps_solid, close_pen_width(window.monitor.scale_factor),
                                  close_cross_colour);
  if (!pen) return;
  auto previous = platform::select_object(dc, *pen);
  const std::int32_t inset = (box.right - box.left) / 3;
  line(dc, {box.left + inset, box.top + inset}, {box.right - inset, box.bottom - inset});
  line(dc, {box.right - inset, box.top + inset}, {box.left + inset, box.bottom - inset});
  if (previous && *previous) (void)platform::select_object(dc, *previous);
  platform::delete_object(*pen);
}

void draw_overlay_frame(Hdc dc, NativeOverlayWindow& window,
                        const std::optional<PhysicalRect>& selection, std::uint64_t active) {
  const CapturedMonitor& m = window.monitor;
  if (selection) {
    draw_frozen_frame(dc, window);
    dim_overlay_window(dc, window);
    if (auto part = intersect_physical(*selection, m)) {
      if (platform::save_dc(dc)) {
        const std::int32_t left = part->x - m.x;
        const std::int32_t top = part->y - m.y;
        (void)platform::intersect_clip_rect(
            dc, Rect{left, top, left + static_cast<std::int32_t>(part->width),
                     top + static_cast<std::int32_t>(part->height)});
        draw_frozen_frame(dc, window);
        (void)platform::restore_dc(dc, -1);
      }
      draw_selection_border(dc, window, *part, *selection);
    }
  } else {
    draw_frozen_frame(dc, window);
    if (m.index == active) {
      const PhysicalRect whole{m.x, m.y, m.width, m.height};
      draw_selection_border(dc, window, whole, whole);
    } else {
      dim_overlay_window(dc, window);
    }
  }
  draw_close_box(dc, window);
}

void draw_clipped(Hdc dc, NativeOverlayWindow& window, const Rect& dirty,
                  const std::optional<PhysicalRect>& selection, std::uint64_t active) {
  auto saved = platform::save_dc(dc);
  if (saved) (void)platform::intersect_clip_rect(dc, dirty);
  draw_overlay_frame(dc, window, selection, active);
  if (saved) (void)platform::restore_dc(dc, -1);
}

}  // namespace

void release_back_buffer(NativeOverlayWindow& window) {
  if (!window.back_buffer) return;
  auto& buffer = *window.back_buffer;
  if (buffer.previous) (void)platform::select_object(buffer.dc, buffer.previous);
  platform::delete_object(buffer.bitmap);
  platform::delete_dc(buffer.dc);
  window.back_buffer.reset();
}

platform::LResult paint_native_screenshot_overlay(platform::Hwnd hwnd,
                                                  NativeOverlayWindow& window) {
  const auto paint_start = std::chrono::steady_clock::now();
  auto painted = platform::begin_paint(hwnd);
  const Rect dirty = painted ? *painted : Rect{};
  const Hdc dc = platform::paint_dc(hwnd);
  std::optional<PhysicalRect> selection;
  std::uint64_t active = 0;
  std::uint64_t session = 0;
  std::optional<std::uint64_t> first_paint_ms;
  {
    auto fields = window.state->fields.lock();
    if (fields.poisoned()) {
      fields.unique_lock().unlock();
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.paint lock failed: {}",
                          core::poisoned_lock_text);
      platform::end_paint(hwnd);
      return 0;
    }
    session = fields->session_id;
    if (window.monitor.index == fields->active_monitor)
      raise_native_overlay_progress(*fields->progress, NativeOverlayProgress::first_paint_started);
    if (!fields->first_paint_logged) {
      fields->first_paint_logged = true;
      first_paint_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(paint_start - fields->thread_start)
              .count());
    }
    selection = fields->selection;
    active = fields->active_monitor;
  }
  if (first_paint_ms)
    log_screenshot_line(rl::SemanticLogKind::step, overlay_target,
                        "[ocr-timing] native_overlay.first_paint session={} elapsed={}ms", session,
                        *first_paint_ms);

  window.dirty.reset();
  PaintPath path = PaintPath::empty;
  if (!dirty.empty() && dc) {
    window.dirty = platform::Size{dirty.width(), dirty.height()};
    window.back_buffer_reused.reset();
    const auto width = static_cast<std::int32_t>(window.monitor.width);
    const auto height = static_cast<std::int32_t>(window.monitor.height);
    if (window.back_buffer && window.back_buffer->width == width &&
        window.back_buffer->height == height) {
      window.back_buffer_reused = true;
    } else {
      auto memory = platform::create_compatible_dc(dc);
      auto bitmap = memory
                        ? platform::create_compatible_bitmap(dc, width, height)
                        : platform::Win32Result<platform::Hgdiobj>(std::unexpected(memory.error()));
      if (memory && bitmap) {
        auto previous = platform::select_object(*memory, *bitmap);
        release_back_buffer(window);
        window.back_buffer = OverlayBackBuffer{
            *memory, *bitmap, previous ? *previous : platform::Hgdiobj{}, width, height};
        window.back_buffer_reused = false;
      } else if (memory) {
        platform::delete_dc(*memory);
      }
    }
    if (!window.back_buffer) {
      if (!window.back_buffer_failure_logged) {
        window.back_buffer_failure_logged = true;
        log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                            "[ocr-timing] native_overlay.paint back_buffer_create_failed "
                            "session={} monitor={} width={} height={}",
                            session, window.monitor.index, width, height);
      }
      draw_clipped(dc, window, dirty, selection, active);
      path = PaintPath::direct_back_buffer_unavailable;
    } else {
      draw_clipped(window.back_buffer->dc, window, dirty, selection, active);
      path = window.back_buffer_reused == true ? PaintPath::buffered_reused
                                               : PaintPath::buffered_created;
      if (auto copied = platform::bit_blt(dc, dirty, window.back_buffer->dc,
                                          Point{dirty.left, dirty.top}, platform::raster::srccopy);
          !copied) {
        if (!window.bitblt_failure_logged) {
          window.bitblt_failure_logged = true;
          log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                              "[ocr-timing] native_overlay.paint bitblt_failed session={} "
                              "monitor={} width={} height={} error={}",
                              session, window.monitor.index, width, height,
                              error_text(copied.error()));
        }
        window.back_buffer_reused.reset();
        draw_clipped(dc, window, dirty, selection, active);
        path = PaintPath::direct_bitblt_fallback;
      }
    }
  }
  // EndPaint always succeeds (the system documents no failure), so kind 32
  // is never reported.
  platform::end_paint(hwnd);

  if (window.monitor.index == active) {
    std::optional<std::uint64_t> completed_ms;
    {
      auto fields = window.state->fields.lock();
      if (fields.poisoned()) {
        fields.unique_lock().unlock();
        log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                            "[ocr-timing] native_overlay.first_paint_completed lock failed: {}",
                            core::poisoned_lock_text);
      } else if (!fields->first_paint_completed_logged) {
        fields->first_paint_completed_logged = true;
        raise_native_overlay_progress(*fields->progress,
                                      NativeOverlayProgress::first_paint_completed);
        completed_ms =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - fields->thread_start)
                                           .count());
      }
    }
    if (completed_ms) {
      const auto seen = query_overlay_window_visibility(session, hwnd, window.monitor, false);
      log_screenshot_line(
          rl::SemanticLogKind::step, overlay_target,
          "[ocr-timing] native_overlay.first_paint_completed session={} monitor={} elapsed={}ms "
          "path={} dirty={}x{} visible={} cloaked={} rect_matches={} topmost={} foreground={} "
          "gdi_failure_kinds={} bitblt_failed={}",
          session, window.monitor.index, *completed_ms, path_name(path), dirty.width(),
          dirty.height(), optional_text(seen.visible), optional_text(seen.cloaked),
          optional_text(seen.rect_matches), seen.topmost, seen.foreground,
          std::popcount(window.gdi_failures), window.bitblt_failure_logged);
    }
  }

  const auto paint_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - paint_start)
                            .count();
  if (paint_ms > 16) {
    std::optional<std::uint8_t> count;
    {
      auto fields = window.state->fields.lock();
      if (fields.poisoned()) {
        fields.unique_lock().unlock();
        log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                            "[ocr-timing] native_overlay.paint_slow lock failed: {}",
                            core::poisoned_lock_text);
      } else if (fields->slow_paint_log_count < 5) {
        count = ++fields->slow_paint_log_count;
      }
    }
    if (count) {
      const std::string dirty_text =
          window.dirty ? fmt::format("Some(({}, {}))", window.dirty->width, window.dirty->height)
                       : std::string("None");
      log_screenshot_line(rl::SemanticLogKind::hot_path, overlay_target,
                          "[ocr-timing] native_overlay.paint_slow session={} monitor={} "
                          "paint={}ms dirty={} back_buffer_reused={} count={}/{}",
                          session, window.monitor.index, paint_ms, dirty_text,
                          optional_text(window.back_buffer_reused), *count, 5);
    }
  }
  return 0;
}

}  // namespace velquist_lib::native_screenshot_overlay
