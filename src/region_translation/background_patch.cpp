#include "src/region_translation/background_patch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "src/image_codec/image_decoder.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::region_translation {

namespace {

constexpr std::int64_t margin = 3;
constexpr int fill_radius = 3;
constexpr double light_text_luminance = 0.9653835393949197;
constexpr double dark_text_luminance = 0.010148862750663137;
constexpr double contrast_offset = 0.05;
// A frame's pixels as the decoder may take them in (at most a large screen).
constexpr std::uint64_t max_frame_pixel_bytes = 512ull * 1024 * 1024;

// Unknown pixels (mask above 0.5) become the distance-weighted mean of the
// known ones within the radius, in row-major sweeps that count pixels filled
// earlier in the same sweep, until a sweep fills nothing.
void inpaint(std::vector<float>& rgb, std::vector<float>& mask, std::int64_t rows,
             std::int64_t columns) {
  bool filled = true;
  while (filled) {
    filled = false;
    for (std::int64_t y = 0; y < rows; ++y) {
      for (std::int64_t x = 0; x < columns; ++x) {
        if (mask[y * columns + x] <= 0.5f) continue;
        double sum[3] = {0, 0, 0};
        double weights = 0;
        for (int dy = -fill_radius; dy <= fill_radius; ++dy) {
          const std::int64_t ny = y + dy;
          if (ny < 0 || ny >= rows) continue;
          for (int dx = -fill_radius; dx <= fill_radius; ++dx) {
            const std::int64_t nx = x + dx;
            if ((dx == 0 && dy == 0) || nx < 0 || nx >= columns) continue;
            if (mask[ny * columns + nx] > 0.5f) continue;
            const double weight = 1.0 / std::sqrt(static_cast<double>(dx * dx + dy * dy));
            const float* known = &rgb[(ny * columns + nx) * 3];
            for (int c = 0; c < 3; ++c) sum[c] += weight * static_cast<double>(known[c]);
            weights += weight;
          }
        }
        if (weights == 0) continue;
        float* pixel = &rgb[(y * columns + x) * 3];
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<float>(sum[c] / weights);
        mask[y * columns + x] = 0.0f;
        filled = true;
      }
    }
  }
}

double linear(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double contrast(double a, double b) {
  return (std::max(a, b) + contrast_offset) / (std::min(a, b) + contrast_offset);
}

struct DecodedFrames {
  std::map<std::string, image_codec::RgbaImage> images;
  std::set<std::string> failed;

  const image_codec::RgbaImage* get(const std::string& path) {
    if (path.empty() || failed.contains(path)) return nullptr;
    if (auto found = images.find(path); found != images.end()) return &found->second;
    auto bytes =
        platform::read_bounded_file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                    platform::max_image_file_bytes);
    if (bytes) {
      auto image = image_codec::decode_image(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
          max_frame_pixel_bytes);
      if (image) return &images.emplace(path, std::move(*image)).first->second;
    }
    failed.insert(path);
    return nullptr;
  }
};

}  // namespace

RegionTranslationTextTone contrasting_text_tone(const std::vector<std::uint8_t>& bgra) {
  double sum = 0;
  const std::size_t count = bgra.size() / 4;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &bgra[i * 4];
    sum += 0.2126 * linear(p[2]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[0]);
  }
  const double mean = count == 0 ? 0 : sum / static_cast<double>(count);
  return contrast(mean, light_text_luminance) < contrast(mean, dark_text_luminance)
             ? RegionTranslationTextTone::dark
             : RegionTranslationTextTone::light;
}

std::optional<RegionTranslationBackgroundPatch> estimate_block_background_patch(
    const image_codec::RgbaImage& frame, const PhysicalRect& rect) {
  const std::int64_t iw = frame.width;
  const std::int64_t ih = frame.height;
  const std::int64_t x0 = std::clamp<std::int64_t>(rect.x, 0, iw);
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{rect.x} + rect.width, 0, iw);
  const std::int64_t y0 = std::clamp<std::int64_t>(rect.y, 0, ih);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{rect.y} + rect.height, 0, ih);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  const std::int64_t ex0 = std::max<std::int64_t>(x0 - margin, 0);
  const std::int64_t ey0 = std::max<std::int64_t>(y0 - margin, 0);
  const std::int64_t ex1 = std::min(x1 + margin, iw);
  const std::int64_t ey1 = std::min(y1 + margin, ih);
  if (ex0 == x0 && ey0 == y0 && ex1 == x1 && ey1 == y1) return std::nullopt;
  if (frame.pixels.size() < static_cast<std::size_t>(iw * ih * 4)) return std::nullopt;

  const std::int64_t rows = ey1 - ey0;
  const std::int64_t columns = ex1 - ex0;
  std::vector<float> rgb(static_cast<std::size_t>(rows * columns * 3));
  std::vector<float> mask(static_cast<std::size_t>(rows * columns), 0.0f);
  for (std::int64_t y = 0; y < rows; ++y) {
    for (std::int64_t x = 0; x < columns; ++x) {
      const std::uint8_t* in =
          &frame.pixels[static_cast<std::size_t>(((ey0 + y) * iw + ex0 + x) * 4)];
      float* out = &rgb[static_cast<std::size_t>((y * columns + x) * 3)];
      for (int c = 0; c < 3; ++c) out[c] = in[c];
      const bool inside = ex0 + x >= x0 && ex0 + x < x1 && ey0 + y >= y0 && ey0 + y < y1;
      if (inside) mask[static_cast<std::size_t>(y * columns + x)] = 1.0f;
    }
  }
  inpaint(rgb, mask, rows, columns);

  RegionTranslationBackgroundPatch patch;
  patch.width = static_cast<std::uint32_t>(x1 - x0);
  patch.height = static_cast<std::uint32_t>(y1 - y0);
  patch.bgra.reserve(std::size_t{patch.width} * patch.height * 4);
  const auto byte = [](float value) {
    return static_cast<std::uint8_t>(
        std::clamp(std::round(static_cast<double>(value)), 0.0, 255.0));
  };
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const float* p = &rgb[static_cast<std::size_t>(((y - ey0) * columns + (x - ex0)) * 3)];
      patch.bgra.insert(patch.bgra.end(), {byte(p[2]), byte(p[1]), byte(p[0]), 255});
    }
  }
  patch.text_tone = contrasting_text_tone(patch.bgra);
  return patch;
}

void estimate_region_translation_background_patch(const RegionTranslationOverlaySnapshot& snapshot,
                                                  RegionTranslationPatchCache& cache) {
  std::set<std::pair<std::string, std::string>> live;
  std::set<std::string> sessions;
  for (const auto& session : snapshot.sessions) {
    sessions.insert(session.session_id);
    for (const auto& block : session.blocks) live.emplace(session.session_id, block.id);
  }
  std::erase_if(cache, [&](const auto& item) {
    const std::string& session = item.first.first;
    if (snapshot.active_session_ids && std::ranges::find(*snapshot.active_session_ids, session) ==
                                           snapshot.active_session_ids->end())
      return true;
    return sessions.contains(session) && !live.contains(item.first);
  });

  DecodedFrames frames;
  std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> degraded;  // revision, count
  for (const auto& session : snapshot.sessions) {
    for (const auto& block : session.blocks) {
      auto key = std::make_pair(session.session_id, block.id);
      if (!block.source_frame) {
        cache.erase(key);
        continue;
      }
      const RegionTranslationSourceFrame& source = *block.source_frame;
      if (auto found = cache.find(key); found != cache.end() &&
                                        found->second.frame_id == source.id &&
                                        found->second.rect == block.rect)
        continue;
      cache.erase(key);
      std::optional<RegionTranslationBackgroundPatch> patch;
      if (const image_codec::RgbaImage* image = frames.get(source.leased_image_path))
        patch = estimate_block_background_patch(*image, block.rect);
      if (!patch) {
        auto& count = degraded[session.session_id];
        count.first = session.revision;
        ++count.second;
      }
      cache.emplace(std::move(key),
                    RegionTranslationPatchEntry{source.id, block.rect, std::move(patch)});
    }
  }
  for (const auto& [session_id, count] : degraded) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, region_translation_native_log_target,
        fmt::format("event=region_translation.background_patch_degraded sessionId={} revision={} "
                    "stage=background-repair degradedBlockCount={}",
                    session_id, count.first, count.second));
  }
}

}  // namespace velquist_lib::region_translation
