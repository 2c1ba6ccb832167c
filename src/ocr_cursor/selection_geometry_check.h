#pragma once

#include <vector>

#include "src/ocr_cursor/cursor_ocr_result.h"

// Whether a selection's geometry is well formed, and whether a hit's own
// evidence holds together, before either leaves the hit test. Pure.
namespace velquist_lib::ocr_cursor {

enum class SelectionGeometryCheck { valid, blank_text, bad_count, invalid_geometry, unmatched };

// Texts, counts (1 to 256 of each), finite positive rectangles on named
// displays, padding bounds around their rectangle, and every fragment inside
// a highlight fragment that in turn holds one (all within 0.5).
SelectionGeometryCheck check_selection_geometry(const CursorTextGeometry& geometry);

// Every inner fragment inside an outer one of the same display, within 0.5 on every side.
bool fragments_within(const std::vector<DesktopRect>& inner, const std::vector<DesktopRect>& outer);

// A target, a finite anchor on a named display, at least one sound geometry;
// for a hit read through UI Automation the anchor inside the geometry used
// for it; the word inside the sentence, in text and on screen.
bool validate_cursor_text_hit(const CursorOcrHit& hit);

}  // namespace velquist_lib::ocr_cursor
