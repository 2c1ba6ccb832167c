#include "src/qr_detection/qr_detection.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "src/image_codec/image_decoder.h"
#include "src/ocr_shared/ocr_upscale.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/platform/qr_codes.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::qr_detection {

namespace rl = runtime_logging;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view log_target = "velquist_lib::commands::qr_detect";
constexpr std::uint64_t max_pixel_bytes = 64'000'000ull * 4;

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void log_line(rl::SemanticLogKind kind, std::string text) {
  if (rl::semantic_kind_enabled(kind)) rl::log_semantic_event_for_target(kind, log_target, text);
}

core::Result<image_codec::RgbaImage> open_image(const std::string& path) {
  auto bytes =
      platform::read_bounded_file(std::filesystem::path(path), platform::max_image_file_bytes);
  if (!bytes) {
    const auto& error = bytes.error();
    return core::fail(error.failure == platform::BoundedReadFailure::system ? error.os.message
                                                                            : error.text());
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return image_codec::decode_image(std::span(data, bytes->size()), max_pixel_bytes);
}

// 255 where the pixel is transparent, else its luminance.
std::vector<std::uint8_t> luminance_of(const image_codec::RgbaImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    out[i] =
        p[3] == 0
            ? 255
            : static_cast<std::uint8_t>((306u * p[0] + 601u * p[1] + 117u * p[2] + 512u) >> 10);
  }
  return out;
}

core::Result<std::vector<platform::DecodedQrCode>, std::string> decode_qr_codes_in_file(
    const std::string& path) {
  auto image = open_image(path);
  if (!image)
    return std::unexpected(
        fmt::format("detect {}: couldn't read {}: {}", path, path, image.error()));
  const std::vector<std::uint8_t> luminance = luminance_of(*image);
  return platform::decode_qr_codes(luminance, image->width, image->height);
}

std::int32_t to_i32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  return static_cast<std::int32_t>(std::clamp<double>(
      rounded, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t to_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<double>(std::round(value), std::numeric_limits<std::uint32_t>::max()));
}

QrCodeDetection detection_of(const platform::DecodedQrCode& code, double scale) {
  float min_x = std::numeric_limits<float>::max(), min_y = std::numeric_limits<float>::max();
  float max_x = -std::numeric_limits<float>::max(), max_y = -std::numeric_limits<float>::max();
  for (const auto& point : code.position) {
    if (!std::isnan(point.x)) {
      min_x = std::min(min_x, point.x);
      max_x = std::max(max_x, point.x);
    }
    if (!std::isnan(point.y)) {
      min_y = std::min(min_y, point.y);
      max_y = std::max(max_y, point.y);
    }
  }
  return QrCodeDetection{
      code.text,
      {to_i32(static_cast<double>(min_x) / scale), to_i32(static_cast<double>(min_y) / scale),
       to_u32(std::max(static_cast<double>(max_x) - static_cast<double>(min_x), 0.0) / scale),
       to_u32(std::max(static_cast<double>(max_y) - static_cast<double>(min_y), 0.0) / scale)}};
}

// A dark-light-dark-light-dark run of 1:1:3:1:1 along a row.
bool finder_ratio(const std::uint32_t runs[5]) {
  std::uint32_t total = 0;
  for (int i = 0; i < 5; ++i) {
    if (runs[i] == 0) return false;
    total += runs[i];
  }
  if (total < 7) return false;
  const double module = total / 7.0;
  const double slack = module / 2.0;
  return std::abs(module - runs[0]) < slack && std::abs(module - runs[1]) < slack &&
         std::abs(3 * module - runs[2]) < 3 * slack && std::abs(module - runs[3]) < slack &&
         std::abs(module - runs[4]) < slack;
}

}  // namespace

core::Json to_json(const QrCodeDetection& detection) {
  core::Json box = core::Json::object();
  box["x"] = detection.bbox.x;
  box["y"] = detection.bbox.y;
  box["width"] = detection.bbox.width;
  box["height"] = detection.bbox.height;
  core::Json json = core::Json::object();
  json["content"] = detection.content;
  json["bbox"] = std::move(box);
  return json;
}

std::size_t count_finder_grids(const image_codec::RgbaImage& image) {
  const std::uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return 0;
  // BT.709 grey, split at the picture's mean.
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    grey[i] =
        static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2] + 5000u) / 10000u);
    sum += grey[i];
  }
  const auto threshold = static_cast<std::uint8_t>(sum / grey.size());
  struct Centre {
    double x, y, module;
    int hits;
  };
  std::vector<Centre> centres;
  std::vector<std::pair<bool, std::uint32_t>> runs;  // dark?, length
  for (std::uint32_t y = 0; y < h; ++y) {
    runs.clear();
    const std::uint8_t* row = &grey[static_cast<std::size_t>(y) * w];
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool dark = row[x] < threshold;
      if (!runs.empty() && runs.back().first == dark)
        ++runs.back().second;
      else
        runs.emplace_back(dark, 1);
    }
    std::uint32_t start_x = 0;
    for (std::size_t i = 0; i + 5 <= runs.size(); start_x += runs[i].second, ++i) {
      if (!runs[i].first) continue;
      const std::uint32_t window[5] = {runs[i].second, runs[i + 1].second, runs[i + 2].second,
                                       runs[i + 3].second, runs[i + 4].second};
      if (!finder_ratio(window)) continue;
      const std::uint32_t total = window[0] + window[1] + window[2] + window[3] + window[4];
      const double cx = start_x + window[0] + window[1] + window[2] / 2.0;
      const double module = total / 7.0;
      auto near = std::find_if(centres.begin(), centres.end(), [&](const Centre& c) {
        return std::abs(c.x - cx) < 2 * module && std::abs(c.y - y) < 4 * module;
      });
      if (near == centres.end()) {
        centres.push_back({cx, static_cast<double>(y), module, 1});
      } else {
        ++near->hits;
        near->y = y;  // follow the pattern down its rows
      }
    }
  }
  // A finder pattern is three modules high in its core at least.
  const auto patterns = static_cast<std::size_t>(
      std::count_if(centres.begin(), centres.end(), [](const Centre& c) { return c.hits >= 3; }));
  return patterns / 3;
}

core::Result<std::vector<QrCodeDetection>, std::string> detect_qr_code(
    const std::filesystem::path& path, const std::filesystem::path& temp_folder) {
  const auto total = Clock::now();
  const std::string text = platform::path_text(path);
  auto direct = decode_qr_codes_in_file(text);
  if (!direct) return std::unexpected(direct.error());
  const std::uint64_t first_ms = ms_since(total);
  std::vector<platform::DecodedQrCode> codes = std::move(*direct);
  std::string label = "direct";
  double scale = 1;
  std::string diagnostics;
  if (codes.empty()) {
    const auto finder_start = Clock::now();
    auto image = open_image(text);
    std::size_t grids = 0;
    if (image) grids = count_finder_grids(*image);
    const std::uint64_t finder_ms = ms_since(finder_start);
    if (!image) {
      log_line(rl::SemanticLogKind::degraded,
               fmt::format("[ocr] QR finder probe failed: open {}: {}", text, image.error()));
      label = "finder-err";
      diagnostics = fmt::format(" | finder={}ms", finder_ms);
    } else if (grids == 0) {
      label = "no-qr";
      diagnostics = fmt::format(" | finder={}ms@{}x{}", finder_ms, image->width, image->height);
    } else {
      const auto upscale_start = Clock::now();
      auto retried = [&]() -> core::Result<std::vector<platform::DecodedQrCode>, std::string> {
        const auto width = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uint64_t{image->width} * 2, std::numeric_limits<std::uint32_t>::max()));
        const auto height = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uint64_t{image->height} * 2, std::numeric_limits<std::uint32_t>::max()));
        const image_codec::RgbaImage enlarged =
            commands::ocr_shared::resize_lanczos3(*image, width, height);
        auto written =
            commands::ocr_shared::write_ocr_temp_bmp(enlarged, "qr-upscale", temp_folder);
        if (!written) return std::unexpected(written.error());
        auto decoded = decode_qr_codes_in_file(platform::path_text(*written));
        commands::ocr_shared::remove_ocr_temp_file(*written);
        return decoded;
      }();
      if (!retried) {
        log_line(rl::SemanticLogKind::degraded, "[ocr] upscale retry failed: " + retried.error());
      } else {
        codes = std::move(*retried);
      }
      label = "upscale-retry";
      scale = 2;
      diagnostics = fmt::format(" | finder={}ms@{}x{} upscale={}ms", finder_ms, image->width,
                                image->height, ms_since(upscale_start));
    }
  }
  std::vector<QrCodeDetection> detections;
  for (const auto& code : codes) detections.push_back(detection_of(code, scale));
  std::stable_sort(detections.begin(), detections.end(), [](const auto& a, const auto& b) {
    return a.bbox.y != b.bbox.y ? a.bbox.y < b.bbox.y : a.bbox.x < b.bbox.x;
  });
  log_line(rl::SemanticLogKind::step,
           fmt::format("[ocr-timing] qr_detect: {} codes | path={} | first={}ms{} | total={}ms",
                       detections.size(), label, first_ms, diagnostics, ms_since(total)));
  return detections;
}

}  // namespace velquist_lib::qr_detection
