#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/ocr_cursor/cursor_ocr_result.h"
#include "src/ocr_geometry/text_spans.h"
#include "src/owner_window_state/window_frame_placement.h"
#include "src/platform/uia.h"

// Where a span of a UI Automation text range is drawn: the span is turned
// back into a range of the application (moved by characters from the base
// range's start), its text checked against the span's, its rectangles
// checked to lie under the cursor and projected onto the displays in
// logical units. Runs on the UI Automation worker thread.
namespace velquist_lib::ocr_cursor {

enum class RangeSpanGeometryError { point_outside, mismatch, provider_failure };

struct PhysicalRect {
  double left = 0, top = 0, width = 0, height = 0;
};

struct RangeSpanInput {
  const owner_window_state::DesktopTopology* topology = nullptr;
  platform::Point cursor_physical;
};

// The provider's rectangles; none for a failed call, a null array, or a count
// of numbers that is not 4 to 1024 in fours.
std::optional<std::vector<PhysicalRect>> read_range_bounding_rectangles(
    platform::UiaTextRange& range);

enum class RectanglesAtPoint { invalid, too_many, outside, inside };
// Inside within 1 pixel of any rectangle.
RectanglesAtPoint classify_rectangles_at_point(const std::vector<PhysicalRect>& rects,
                                               platform::Point point);

// One list of fragments per rectangle; none when a rectangle is not wholly on
// the displays (within 0.5 px²) or the topology's lists disagree.
std::optional<std::vector<std::vector<DesktopRect>>> project_physical_rectangles(
    const std::vector<PhysicalRect>& rects, const owner_window_state::DesktopTopology& topology);

core::Result<CursorTextGeometry, RangeSpanGeometryError> build_range_span_geometry(
    platform::UiaTextRange& base_range, const std::string& base_text,
    const ocr_geometry::TextSpan& span, const RangeSpanInput& input,
    ocr_geometry::WordBoundarySource boundary);

}  // namespace velquist_lib::ocr_cursor
