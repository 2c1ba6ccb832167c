#include "src/ocr_highlight/highlight_window_bank.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "src/platform/hresult_error_text.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_highlight {

namespace {

using runtime_logging::SemanticLogKind;

constexpr platform::LResult ht_transparent = -1;

platform::LResult highlight_window_proc(platform::Hwnd hwnd, std::uint32_t message,
                                        platform::WParam wparam, platform::LParam lparam) {
  if (message == platform::wm::mouseactivate) return platform::ma::noactivate;
  if (message == platform::wm::nchittest) return ht_transparent;
  return platform::def_window_proc(hwnd, message, wparam, lparam);
}

constexpr std::uint32_t hide_flags = platform::swp::hidewindow | platform::swp::noactivate;
constexpr std::uint32_t show_flags = platform::swp::showwindow | platform::swp::noactivate;

}  // namespace

void register_highlight_window_class() {
  platform::WindowClass window_class;
  window_class.name = std::string(highlight_window_class);
  window_class.procedure = highlight_window_proc;
  window_class.style = platform::cs::hredraw | platform::cs::vredraw;
  (void)platform::register_class(window_class);
}

std::string highlight_system_error(platform::Win32Error error) {
  return platform::hresult_error_text(platform::hresult_from_win32(error.code));
}

core::Result<platform::Hwnd> create_highlight_window() {
  platform::CreateWindowParams params;
  params.ex_style = platform::ws_ex::topmost | platform::ws_ex::transparent |
                    platform::ws_ex::toolwindow | platform::ws_ex::layered |
                    platform::ws_ex::noactivate;
  params.class_name = std::string(highlight_window_class);
  params.style = platform::ws::popup;
  params.x = -20000;
  params.y = -20000;
  params.width = 1;
  params.height = 1;
  auto created = platform::create_window_ex(params);
  if (!created) {
    return core::fail("CreateWindowExW OCR highlight: " + highlight_system_error(created.error()));
  }
  return *created;
}

core::Status commit_highlight_window_group(const WindowBank& hide,
                                           const std::vector<WindowPlacement>& placements) {
  const std::size_t total = hide.size() + placements.size();
  if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return core::fail("too many OCR highlight windows");
  }
  auto batch = platform::begin_defer_window_pos(static_cast<std::int32_t>(total));
  if (!batch) {
    return core::fail("begin OCR highlight window commit: " +
                      highlight_system_error(batch.error()));
  }
  for (platform::Hwnd window : hide) {
    if (auto staged =
            platform::defer_window_pos(**batch, window, platform::hwnd_top, 0, 0, 0, 0, hide_flags);
        !staged) {
      return core::fail("stage old OCR highlight hide: " + highlight_system_error(staged.error()));
    }
  }
  for (const auto& [window, group] : placements) {
    if (group) {
      if (auto staged =
              platform::defer_window_pos(**batch, window, platform::hwnd_topmost, group->x,
                                         group->y, group->width, group->height, show_flags);
          !staged) {
        return core::fail("stage new OCR highlight show: " +
                          highlight_system_error(staged.error()));
      }
    } else if (auto staged = platform::defer_window_pos(**batch, window, platform::hwnd_top, 0, 0,
                                                        0, 0, hide_flags);
               !staged) {
      return core::fail("stage unused OCR highlight hide: " +
                        highlight_system_error(staged.error()));
    }
  }
  if (auto ended = platform::end_defer_window_pos(**batch); !ended) {
    return core::fail("commit OCR highlight window group: " +
                      highlight_system_error(ended.error()));
  }
  return {};
}

void destroy_highlight_windows(WindowBank& bank) {
  const WindowBank windows = std::move(bank);
  bank.clear();
  for (platform::Hwnd window : windows) {
    platform::show_window(window, platform::sw::hide);
    (void)platform::destroy_window(window);
  }
}

bool highlight_surfaces_equal(const std::vector<HighlightDisplaySurface>& a,
                              const std::vector<HighlightDisplaySurface>& b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

core::Result<void, std::int32_t> apply_highlight_capture_affinity(const WindowBank& bank,
                                                                  bool exclude) {
  const std::uint32_t affinity = exclude ? platform::wda::excludefromcapture : platform::wda::none;
  for (platform::Hwnd window : bank) {
    if (auto set = platform::set_window_display_affinity(window, affinity); !set) {
      return std::unexpected(
          set.error().code == 0 ? 0 : platform::hresult_from_win32(set.error().code));
    }
  }
  return {};
}

std::string format_highlight_affinity_error(std::int32_t code) {
  return fmt::format("SetWindowDisplayAffinity failed (nativeErrorCode={:#010x})",
                     static_cast<std::uint32_t>(code));
}

core::Status render_highlight_bitmap(platform::Hwnd window, std::int32_t x, std::int32_t y,
                                     const HighlightBitmap& bitmap) {
  platform::LayeredBitmap layered;
  layered.position = {x, y};
  layered.size = {bitmap.width, bitmap.height};
  layered.bgra = bitmap.pixels;
  layered.constant_alpha = 255;
  layered.flags = platform::ulw::alpha;
  if (auto updated = platform::update_layered_window(window, layered); !updated) {
    return core::fail("UpdateLayeredWindow: " + highlight_system_error(updated.error()));
  }
  return {};
}

void log_highlight_lifecycle(const LifecycleWords& words,
                             const std::optional<std::string>& diagnostic_id,
                             std::uint64_t session_id, std::uint64_t generation,
                             const std::optional<ActiveHighlight>& active, const WindowBank& bank) {
  if (!runtime_logging::semantic_kind_enabled(SemanticLogKind::step)) return;
  std::size_t visible = 0;
  for (platform::Hwnd window : bank)
    if (platform::is_window_visible(window)) ++visible;
  log_highlight_line(
      SemanticLogKind::step,
      fmt::format(
          "[ocr.highlight.lifecycle] diagnosticId={} sessionId={} generation={} "
          "action={} source={} stage={} outcome={} activeDiagnosticId={} "
          "activeSessionId={} activeGeneration={} windowCount={} "
          "visibleWindowCount={}",
          diagnostic_id.value_or("none"), session_id, generation, words.action, words.source,
          words.stage, words.outcome, active ? active->diagnostic_id.value_or("none") : "none",
          active ? active->session_id : 0, active ? active->generation : 0, bank.size(), visible));
}

void log_highlight_geometry(std::string_view diagnostic_id, std::uint64_t session_id,
                            std::uint64_t generation, std::string_view phase,
                            const WindowBank& bank,
                            const std::vector<HighlightDisplaySurface>& displays,
                            const std::vector<std::optional<HighlightWindowGroup>>& groups,
                            const std::vector<std::optional<HighlightBitmap>>& bitmaps) {
  const std::size_t count = std::min({groups.size(), bank.size(), displays.size()});
  for (std::size_t j = 0; j < count; ++j) {
    if (!groups[j]) continue;
    const HighlightWindowGroup& group = *groups[j];
    const std::string& display_id = displays[j].display_id;
    const auto rect = platform::get_window_rect(bank[j]);
    const std::string head =
        fmt::format("diagnosticId={} sessionId={} generation={} stage=window_committed",
                    diagnostic_id, session_id, generation);
    const std::string expected = fmt::format(
        "phase={} unit=physical_px surfaceIndex={} displayId={} fragmentCount={} expectedX={} "
        "expectedY={} expectedWidth={} expectedHeight={}",
        phase, j, display_id, group.rects.size(), group.x, group.y, group.width, group.height);
    if (!rect) {
      log_highlight_line(
          SemanticLogKind::degraded,
          fmt::format("[ocr.highlight.geometry-mismatch] {} outcome=degraded "
                      "reason=window_rect_unavailable {} error=GetWindowRect OCR highlight: {}",
                      head, expected, highlight_system_error(rect.error())));
    } else {
      const std::int64_t width = std::int64_t{rect->right} - rect->left;
      const std::int64_t height = std::int64_t{rect->bottom} - rect->top;
      const bool same = rect->left == group.x && rect->top == group.y && width == group.width &&
                        height == group.height;
      const std::string actual = fmt::format("actualX={} actualY={} actualWidth={} actualHeight={}",
                                             rect->left, rect->top, width, height);
      if (same) {
        log_highlight_line(SemanticLogKind::step,
                           fmt::format("[ocr.highlight.geometry] {} outcome=consistent {} {}", head,
                                       expected, actual));
      } else {
        log_highlight_line(SemanticLogKind::degraded,
                           fmt::format("[ocr.highlight.geometry-mismatch] {} outcome=degraded "
                                       "reason=window_rect_mismatch {} {}",
                                       head, expected, actual));
      }
    }
    const bool visible = platform::is_window_visible(bank[j]);
    const auto ex_style = platform::get_window_long_ptr(bank[j], platform::gwl::exstyle);
    const bool topmost = ex_style && (*ex_style & platform::ws_ex::topmost) != 0;
    std::size_t pixel_count = 0;
    bool has_visible = false;
    if (j < bitmaps.size() && bitmaps[j]) {
      const auto& pixels = bitmaps[j]->pixels;
      pixel_count = pixels.size() / 4;
      for (std::size_t p = 0; p < pixel_count && !has_visible; ++p)
        has_visible = pixels[p * 4 + 3] != 0;
    }
    const std::string state = fmt::format(
        "phase={} surfaceIndex={} displayId={} windowCount={} visible={} topmost={} "
        "bitmapPixelCount={} hasVisiblePixels={}",
        phase, j, display_id, bank.size(), visible, topmost, pixel_count, has_visible);
    const std::string id = fmt::format("diagnosticId={} sessionId={} generation={}", diagnostic_id,
                                       session_id, generation);
    if (visible && topmost && has_visible) {
      log_highlight_line(SemanticLogKind::step,
                         fmt::format("[ocr.highlight.lifecycle] {} action=replace "
                                     "stage=window_state_committed outcome=visible {}",
                                     id, state));
    } else {
      const std::string_view reason = !visible   ? "window_not_visible"
                                      : !topmost ? "window_not_topmost"
                                                 : "bitmap_fully_transparent";
      log_highlight_line(SemanticLogKind::degraded,
                         fmt::format("[ocr.highlight.lifecycle] {} action=replace "
                                     "stage=window_state_committed outcome=degraded reason={} {}",
                                     id, reason, state));
    }
  }
}

}  // namespace velquist_lib::ocr_highlight
