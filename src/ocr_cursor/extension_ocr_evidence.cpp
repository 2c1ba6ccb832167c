#include "src/ocr_cursor/extension_ocr_evidence.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>

#include "src/core/utf.h"
#include "src/image_codec/image_decoder.h"
#include "src/image_codec/image_format.h"
#include "src/ocr_geometry/spatial_text_layout.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/platform/io_error_kind.h"

namespace velquist_lib::ocr_cursor {

namespace {

using ocr_geometry::ImageSize;
using ocr_geometry::SpatialRegion;
using ocr_geometry::SpatialTextLocation;

// The decode is bounded by the projected size, which the extension cannot
// raise past what the capture wrote; this caps a hostile file beyond that.
constexpr std::uint64_t max_source_pixel_bytes = 256ull << 20;

bool finite_confidence(const std::optional<float>& confidence) {
  return !confidence || (std::isfinite(*confidence) && *confidence >= 0.0f && *confidence <= 1.0f);
}

// Offsets 0..n that do not fall between the halves of a surrogate pair.
std::vector<bool> utf16_boundaries(const std::u16string& units) {
  std::vector<bool> at(units.size() + 1, true);
  for (std::size_t i = 1; i < units.size(); ++i) {
    const bool high = units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
    const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
    if (high && low) at[i] = false;
  }
  return at;
}

// The accepted locations of one block, or the reason all of them go.
core::Result<std::vector<CursorTextLocation>> check_text_locations(
    std::size_t block, const std::vector<SpatialTextLocation>& locations,
    const std::u16string& units, const ImageSize& image) {
  const std::vector<bool> boundary = utf16_boundaries(units);
  const std::uint64_t n = units.size();
  const float width = static_cast<float>(image.width);
  const float height = static_cast<float>(image.height);
  std::uint64_t running_end = 0;
  std::vector<CursorTextLocation> accepted;
  for (std::size_t j = 0; j < locations.size(); ++j) {
    const SpatialTextLocation& location = locations[j];
    const std::string label = fmt::format("extension OCR regions[{}].textLocations[{}]", block, j);
    const std::uint64_t start = location.range.start_utf16;
    const std::uint64_t length = location.range.length_utf16;
    if (length > std::numeric_limits<std::uint64_t>::max() - start)
      return core::fail(label + ".range overflowed");
    const std::uint64_t end = start + length;
    if (start < running_end || length == 0 || end > n) {
      return core::fail(
          label + ".range must be ordered, non-overlapping, non-empty, and inside the block text");
    }
    if (!boundary[start] || !boundary[end]) {
      return core::fail(label + ".range must not split a UTF-16 surrogate pair");
    }
    if (!finite_confidence(location.confidence)) {
      return core::fail(label + ".confidence must be a finite number from 0 to 1");
    }
    for (std::size_t k = 0; k < location.polygon.size(); ++k) {
      const auto& p = location.polygon[k];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.x > width || p.y < 0 ||
          p.y > height) {
        return core::fail(
            fmt::format("{}.polygon[{}] must be a finite point inside the input image", label, k));
      }
    }
    float left = location.polygon[0].x, right = left, top = location.polygon[0].y, bottom = top;
    for (const auto& p : location.polygon) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    if (!(left < right) || !(top < bottom))
      return core::fail(label + ".polygon must enclose a positive area");
    accepted.push_back(
        CursorTextLocation{start, length, {"", left, top, right - left, bottom - top}});
    running_end = end;
  }
  return accepted;
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return fmt::format("({}, {})", width, height);
}

}  // namespace

std::string plain_f32_text(float value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(text, end);
}

bool validate_cursor_region_projection(const ocr_geometry::CursorRegionProjection& p) {
  constexpr double tolerance = extension_projection_tolerance_px;
  const double cursor_x = p.cursor_in_image.x;
  const double cursor_y = p.cursor_in_image.y;
  const ocr_geometry::LogicalRect& crop = p.crop_global_logical;
  return !ocr_geometry::is_blank_text(p.target.id) &&
         !ocr_geometry::is_blank_text(p.anchor.display_id) &&
         std::isfinite(p.anchor.global_logical.x) && std::isfinite(p.anchor.global_logical.y) &&
         std::isfinite(crop.x) && std::isfinite(crop.y) && std::isfinite(crop.width) &&
         crop.width > 0 && std::isfinite(crop.height) && crop.height > 0 &&
         std::isfinite(p.source_scale) && p.source_scale > 0 && std::isfinite(cursor_x) &&
         std::isfinite(cursor_y) && p.image_size.width != 0 && p.image_size.height != 0 &&
         cursor_x >= 0 && cursor_y >= 0 && cursor_x < p.image_size.width &&
         cursor_y < p.image_size.height &&
         std::fabs(crop.width * p.source_scale - p.image_size.width) <= tolerance &&
         std::fabs(crop.height * p.source_scale - p.image_size.height) <= tolerance &&
         std::fabs((p.anchor.global_logical.x - crop.x) * p.source_scale - cursor_x) <= tolerance &&
         std::fabs((p.anchor.global_logical.y - crop.y) * p.source_scale - cursor_y) <= tolerance;
}

core::Result<ValidatedExtensionRegions> validate_extension_ocr_regions(
    std::vector<SpatialRegion> blocks, const ImageSize& image) {
  if (blocks.empty()) return core::fail("extension OCR regions must contain at least one block");
  if (blocks.size() > max_extension_ocr_blocks) {
    return core::fail(fmt::format("extension OCR regions contain {} blocks; maximum is {}",
                                  blocks.size(), max_extension_ocr_blocks));
  }
  const float image_width = static_cast<float>(image.width);
  const float image_height = static_cast<float>(image.height);
  ValidatedExtensionRegions out;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SpatialRegion& block = blocks[i];
    const std::u16string units = core::utf8_to_utf16(block.text);
    if (units.size() > std::numeric_limits<std::uint64_t>::max() - total) {
      return core::fail(fmt::format("extension OCR regions[{}].text length overflowed", i));
    }
    total += units.size();
    if (ocr_geometry::is_blank_text(block.text)) {
      return core::fail(
          fmt::format("extension OCR regions[{}].text must contain non-whitespace text", i));
    }
    if (total > max_extension_ocr_text_utf16) {
      return core::fail(
          fmt::format("extension OCR text exceeds the {} UTF-16 unit limit at regions[{}].text",
                      max_extension_ocr_text_utf16, i));
    }
    const ocr_geometry::SpatialRect& box = block.bbox;
    const std::pair<const char*, float> fields[] = {
        {"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
    for (const auto& [name, value] : fields) {
      if (!std::isfinite(value))
        return core::fail(fmt::format("extension OCR regions[{}].bbox.{} must be finite", i, name));
    }
    if (box.x < 0 || box.y < 0) {
      return core::fail(fmt::format(
          "extension OCR regions[{}].bbox must use non-negative input-image coordinates", i));
    }
    if (box.width <= 0 || box.height <= 0) {
      return core::fail(
          fmt::format("extension OCR regions[{}].bbox must have positive width and height", i));
    }
    const float right = box.x + box.width;
    const float bottom = box.y + box.height;
    if (!std::isfinite(right) || !std::isfinite(bottom) || right > image_width ||
        bottom > image_height) {
      return core::fail(fmt::format(
          "extension OCR regions[{}].bbox ({}, {}, {}, {}) exceeds the {}x{} input image", i,
          plain_f32_text(box.x), plain_f32_text(box.y), plain_f32_text(box.width),
          plain_f32_text(box.height), image.width, image.height));
    }
    if (!finite_confidence(block.confidence)) {
      return core::fail(fmt::format(
          "extension OCR regions[{}].confidence must be a finite number from 0 to 1", i));
    }
    auto locations = check_text_locations(i, block.text_locations, units, image);
    if (!locations) out.dropped_reasons.push_back(locations.error());
    out.lines.push_back({commands::ocr_shared::OcrWordBox{std::move(block.text), box.x, box.y,
                                                          box.width, box.height}});
    out.text_locations.push_back(
        {locations ? std::move(*locations) : std::vector<CursorTextLocation>{}});
  }
  return out;
}

core::Result<image_codec::RgbaImage> verify_extension_source_image(std::string_view path,
                                                                   const ImageSize& image) {
  auto bytes =
      platform::read_bounded_file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                  platform::max_image_file_bytes);
  if (!bytes)
    return core::fail(fmt::format("source_image_open_failed kind={}",
                                  platform::bounded_read_kind_name(bytes.error())));
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                           bytes->size());
  std::optional<image_codec::ImageFormat> format = image_codec::recognise_image_format(data);
  if (!format) {
    std::string extension =
        std::filesystem::path(std::u8string(path.begin(), path.end())).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension == ".png")
      format = image_codec::ImageFormat::png;
    else if (extension == ".jpg" || extension == ".jpeg")
      format = image_codec::ImageFormat::jpeg;
    else if (extension == ".bmp")
      format = image_codec::ImageFormat::bmp;
    else
      return core::fail(std::string("source_image_decoder_failed cause=unsupported kind=format"));
  }
  auto size = image_codec::read_image_size(data, *format);
  if (!size)
    return core::fail(std::string("source_image_decoder_failed cause=invalid_encoded_image"));
  if (size->width != image.width || size->height != image.height) {
    return core::fail(fmt::format("source_image_dimensions_mismatch actual={} expected={}",
                                  size_text(size->width, size->height),
                                  size_text(image.width, image.height)));
  }
  const auto pixel_bytes = image_codec::rgba_byte_count(size->width, size->height);
  if (!pixel_bytes || *pixel_bytes > max_source_pixel_bytes) {
    return core::fail(
        std::string("source_image_decode_failed cause=limits kind=insufficient_memory"));
  }
  auto decoded = image_codec::decode_image(data, max_source_pixel_bytes);
  if (!decoded)
    return core::fail(std::string("source_image_decode_failed cause=invalid_encoded_image"));
  return std::move(*decoded);
}

}  // namespace velquist_lib::ocr_cursor
