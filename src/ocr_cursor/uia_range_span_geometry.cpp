#include "src/ocr_cursor/uia_range_span_geometry.h"

#include <cmath>
#include <cstdlib>

#include "src/core/utf.h"

namespace velquist_lib::ocr_cursor {

namespace {

constexpr std::size_t max_rectangles = 256;
constexpr std::size_t max_fragments = 256;

using Error = RangeSpanGeometryError;

std::unexpected<Error> fail(Error error) {
  return std::unexpected(error);
}

bool sound(const PhysicalRect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.width) && r.width > 0 &&
         std::isfinite(r.height) && r.height > 0;
}

// Characters before a UTF-16 offset; none when the offset splits a pair or
// lies beyond the text.
std::optional<std::uint64_t> characters_before(std::u16string_view text, std::uint64_t offset) {
  std::uint64_t units = 0, chars = 0;
  while (units < offset) {
    if (units >= text.size()) return std::nullopt;
    const char16_t u = text[units];
    const bool pair = u >= 0xD800 && u <= 0xDBFF && units + 1 < text.size() &&
                      text[units + 1] >= 0xDC00 && text[units + 1] <= 0xDFFF;
    units += pair ? 2 : 1;
    ++chars;
  }
  if (units != offset) return std::nullopt;
  return chars;
}

BoundaryFidelity boundary_fidelity(ocr_geometry::WordBoundarySource source) {
  switch (source) {
    case ocr_geometry::WordBoundarySource::provider_word:
      return BoundaryFidelity::provider_range;
    case ocr_geometry::WordBoundarySource::system_segmenter:
      return BoundaryFidelity::system_segmenter;
    default:
      return BoundaryFidelity::unicode_segmenter;
  }
}

}  // namespace

std::optional<std::vector<PhysicalRect>> read_range_bounding_rectangles(
    platform::UiaTextRange& range) {
  auto values = range.get_bounding_rectangle_values();
  if (!values) return std::nullopt;
  const std::size_t n = values->size();
  if (n < 1 || n > 1027 || n % 4 != 0) return std::nullopt;
  std::vector<PhysicalRect> out;
  for (std::size_t i = 0; i < n; i += 4)
    out.push_back(PhysicalRect{(*values)[i], (*values)[i + 1], (*values)[i + 2], (*values)[i + 3]});
  return out;
}

RectanglesAtPoint classify_rectangles_at_point(const std::vector<PhysicalRect>& rects,
                                               platform::Point point) {
  if (rects.empty()) return RectanglesAtPoint::invalid;
  for (const PhysicalRect& r : rects)
    if (!sound(r)) return RectanglesAtPoint::invalid;
  if (rects.size() > max_rectangles) return RectanglesAtPoint::too_many;
  const double x = point.x, y = point.y;
  for (const PhysicalRect& r : rects) {
    if (r.left - 1 <= x && x <= r.left + r.width + 1 && r.top - 1 <= y && y <= r.top + r.height + 1)
      return RectanglesAtPoint::inside;
  }
  return RectanglesAtPoint::outside;
}

std::optional<std::vector<std::vector<DesktopRect>>> project_physical_rectangles(
    const std::vector<PhysicalRect>& rects, const owner_window_state::DesktopTopology& topology) {
  std::vector<std::vector<DesktopRect>> out;
  for (const PhysicalRect& r : rects) {
    if (!sound(r)) return std::nullopt;
    if (topology.displays.size() != topology.projections.size()) return std::nullopt;
    std::vector<DesktopRect> fragments;
    double covered = 0;
    for (const owner_window_state::DisplayProjection& p : topology.projections) {
      const owner_window_state::FloatRect& b = p.physical_bounds;
      const double x0 = std::max(r.left, b.x), x1 = std::min(r.left + r.width, b.x + b.width);
      const double y0 = std::max(r.top, b.y), y1 = std::min(r.top + r.height, b.y + b.height);
      if (!(x1 > x0 && y1 > y0)) continue;
      const owner_window_state::TopologyDisplay* display = nullptr;
      for (const auto& d : topology.displays)
        if (d.id == p.id) display = &d;
      if (display == nullptr) return std::nullopt;
      const double s = p.scale_factor;
      if (!std::isfinite(s) || s <= 0) return std::nullopt;
      const double width = (x1 - x0) / s, height = (y1 - y0) / s;
      const double ox = (x0 - b.x) / s + display->bounds.x, oy = (y0 - b.y) / s + display->bounds.y;
      if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0 ||
          !std::isfinite(ox) || !std::isfinite(oy))
        return std::nullopt;
      fragments.push_back(DesktopRect{p.id, LogicalRect{ox, oy, width, height}});
      covered += (x1 - x0) * (y1 - y0);
    }
    if (fragments.empty() || std::abs(covered - r.width * r.height) > 0.5) return std::nullopt;
    out.push_back(std::move(fragments));
  }
  return out;
}

core::Result<CursorTextGeometry, RangeSpanGeometryError> build_range_span_geometry(
    platform::UiaTextRange& base_range, const std::string& base_text,
    const ocr_geometry::TextSpan& span, const RangeSpanInput& input,
    ocr_geometry::WordBoundarySource boundary) {
  const std::u16string text16 = core::utf8_to_utf16(base_text);
  const std::optional<std::uint64_t> i = characters_before(text16, span.start_utf16);
  if (!i) return fail(Error::mismatch);
  if (span.length_utf16 > UINT64_MAX - span.start_utf16) return fail(Error::mismatch);
  const std::optional<std::uint64_t> j =
      characters_before(text16, span.start_utf16 + span.length_utf16);
  if (!j || *i >= (1ull << 31) || *j >= (1ull << 31)) return fail(Error::mismatch);

  auto cloned = base_range.clone();
  if (!cloned || !*cloned) return fail(Error::provider_failure);
  platform::UiaTextRange& r = **cloned;
  if (!r.move_endpoint_by_range(platform::UiaTextEndpoint::end, base_range,
                                platform::UiaTextEndpoint::start))
    return fail(Error::mismatch);
  auto moved_end =
      r.move_endpoint_by_unit(platform::UiaTextEndpoint::end, platform::UiaTextUnit::character,
                              static_cast<std::int32_t>(*j));
  if (!moved_end || *moved_end < 0 || std::uint64_t(*moved_end) != *j) return fail(Error::mismatch);
  auto moved_start =
      r.move_endpoint_by_unit(platform::UiaTextEndpoint::start, platform::UiaTextUnit::character,
                              static_cast<std::int32_t>(*i));
  if (!moved_start || *moved_start < 0 || std::uint64_t(*moved_start) != *i)
    return fail(Error::mismatch);
  const std::uint64_t read_limit = std::min<std::uint64_t>(span.length_utf16 + 1, INT32_MAX);
  auto text = r.get_text(static_cast<std::int32_t>(read_limit));
  if (!text) return fail(Error::provider_failure);
  if (*text != span.text) return fail(Error::mismatch);

  std::optional<std::vector<PhysicalRect>> rects = read_range_bounding_rectangles(r);
  if (!rects) return fail(Error::provider_failure);
  switch (classify_rectangles_at_point(*rects, input.cursor_physical)) {
    case RectanglesAtPoint::invalid:
    case RectanglesAtPoint::too_many:
      return fail(Error::mismatch);
    case RectanglesAtPoint::outside:
      return fail(Error::point_outside);
    case RectanglesAtPoint::inside:
      break;
  }
  auto lists = project_physical_rectangles(*rects, *input.topology);
  if (!lists) return fail(Error::provider_failure);
  CursorTextGeometry g;
  for (auto& list : *lists)
    for (DesktopRect& fragment : list) g.fragments.push_back(std::move(fragment));
  if (g.fragments.empty() || g.fragments.size() > max_fragments) return fail(Error::mismatch);
  for (const DesktopRect& f : g.fragments)
    g.highlight_fragments.push_back(
        HighlightFragment{f.display_id, f.global_logical, std::nullopt});
  g.recognized_text = span.text;
  g.query_text = span.normalized_text;
  g.boundary = boundary_fidelity(boundary);
  g.geometry = GeometryFidelity::range_fragments;
  return g;
}

}  // namespace velquist_lib::ocr_cursor
