#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/ocr_highlight/highlight_records.h"
#include "src/platform/desktop_types.h"
#include "src/runtime_logging/semantic_log.h"

// The highlight windows: their class, their creation off-screen, one
// deferred batch that hides the old and shows the placed ones, their
// destruction, capture exclusion, the bitmap put into a window, and the
// lifecycle and geometry log lines. Worker thread only.
namespace velquist_lib::ocr_highlight {

inline constexpr std::string_view highlight_window_class = "VelquistWordHighlight";
inline constexpr std::string_view highlight_log_target = "velquist_lib::commands::ocr_cursor";

// A semantic line under highlight_log_target.
inline void log_highlight_line(runtime_logging::SemanticLogKind kind, const std::string& line) {
  runtime_logging::log_semantic_event_for_target(kind, highlight_log_target, line);
}

using WindowBank = std::vector<platform::Hwnd>;
using WindowPlacement = std::pair<platform::Hwnd, std::optional<HighlightWindowGroup>>;

// Registration failures are ignored: an earlier worker's class is reused.
void register_highlight_window_class();

// A layered, click-through, topmost, non-activating popup at -20000, 1 x 1.
core::Result<platform::Hwnd> create_highlight_window();

core::Status commit_highlight_window_group(const WindowBank& hide,
                                           const std::vector<WindowPlacement>& placements);

// Empties the bank; each window hidden then destroyed, failures ignored.
void destroy_highlight_windows(WindowBank& bank);

bool highlight_surfaces_equal(const std::vector<HighlightDisplaySurface>& a,
                              const std::vector<HighlightDisplaySurface>& b, std::size_t count);

// The HRESULT of the first failure (0 when the system gave none).
core::Result<void, std::int32_t> apply_highlight_capture_affinity(const WindowBank& bank,
                                                                  bool exclude);

// "SetWindowDisplayAffinity failed (nativeErrorCode=0x........)".
std::string format_highlight_affinity_error(std::int32_t code);

// The system's text and HRESULT of a failed window call.
std::string highlight_system_error(platform::Win32Error error);

core::Status render_highlight_bitmap(platform::Hwnd window, std::int32_t x, std::int32_t y,
                                     const HighlightBitmap& bitmap);

struct ActiveHighlight {
  std::optional<std::string> diagnostic_id;
  std::uint64_t session_id = 0;
  std::uint64_t generation = 0;
};

struct LifecycleWords {
  std::string_view action;
  std::string_view source;
  std::string_view stage;
  std::string_view outcome;
};

void log_highlight_lifecycle(const LifecycleWords& words,
                             const std::optional<std::string>& diagnostic_id,
                             std::uint64_t session_id, std::uint64_t generation,
                             const std::optional<ActiveHighlight>& active, const WindowBank& bank);

void log_highlight_geometry(std::string_view diagnostic_id, std::uint64_t session_id,
                            std::uint64_t generation, std::string_view phase,
                            const WindowBank& bank,
                            const std::vector<HighlightDisplaySurface>& displays,
                            const std::vector<std::optional<HighlightWindowGroup>>& groups,
                            const std::vector<std::optional<HighlightBitmap>>& bitmaps);

}  // namespace velquist_lib::ocr_highlight
