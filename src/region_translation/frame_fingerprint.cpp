/*
 * Reduces an RGBA frame to a small grey picture and a coarse colour grid, and scores how alike two
 * grey pictures are. A thumbnail is the frame's luma, resized in two passes with weights from
 * triangle_taps when it exceeds the edge limit. Scoring cuts the pictures into regions and those
 * into windows, scores the windows on the worker pool, then folds the results in a fixed order.
 * split_at cuts both the regions and the grid's cells, so neighbours meet without gap or overlap.
 * Nothing is kept between calls.
 */
#include "src/region_translation/frame_fingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velquist_lib::region_translation {

namespace {

// Both constants stand above and below the score's fraction, so a flat or black window never
// divides by zero: two black windows give c1 * c2 / (c1 * c2) = 1.
constexpr double c1 = 6.5025;   // (0.01 x 255)^2
constexpr double c2 = 58.5225;  // (0.03 x 255)^2
constexpr std::uint32_t window_edge = 8;
// Counted per axis. An edge with fewer windows gets fewer regions: 20 pixels make 3 windows and so
// 3 regions.
constexpr std::uint32_t max_region_splits = 4;

// One output sample's taps along one axis of a triangle-filter resize.
struct Taps {
  // Source index of the first tap; weights[k] belongs to source sample first + k.
  std::uint32_t first = 0;
  std::vector<double> weights;  // normalised to sum 1
};

// Finds, for each output sample, which source samples feed it and how strongly. Reducing 4 samples
// to 2 gives ratio 2 and radius 2; output 0 is centred at 1, takes samples 0 to 2 with raw weights
// 0.75, 0.75 and 0.25, and divides them by 1.75.
std::vector<Taps> triangle_taps(std::uint32_t source, std::uint32_t target) {
  const double ratio = static_cast<double>(source) / target;
  // Without the floor of 1, enlarging would shrink the triangle below a source pixel and it could
  // fall between samples.
  const double scale = std::max(ratio, 1.0);
  const double support = scale;  // the triangle's radius of 1, widened
  std::vector<Taps> out(target);
  for (std::uint32_t at = 0; at < target; ++at) {
    const double centre = (at + 0.5) * ratio;
    const auto left = static_cast<std::int64_t>(std::floor(centre - support));
    const auto right = static_cast<std::int64_t>(std::ceil(centre + support));
    // Taps beyond the picture's edge are dropped, not replaced by repeated edge pixels. first
    // stops at source - 1, so first + 1 is a valid lower bound for last and at least one tap
    // remains.
    const std::int64_t first = std::clamp<std::int64_t>(left, 0, source - 1);
    const std::int64_t last = std::clamp<std::int64_t>(right, first + 1, source);
    Taps& taps = out[at];
    taps.first = static_cast<std::uint32_t>(first);
    double sum = 0;
    for (std::int64_t i = first; i < last; ++i) {
      // Sample i has its centre at i + 0.5; the weight falls in a straight line to 0 at one
      // radius.
      const double distance = std::abs((static_cast<double>(i) - centre + 0.5) / scale);
      const double weight = distance < 1.0 ? 1.0 - distance : 0.0;
      taps.weights.push_back(weight);
      sum += weight;
    }
    // If no sample has any weight, the first tap takes all of it, which keeps the division below
    // defined.
    if (sum <= 0) {
      taps.weights.assign(taps.weights.size(), 0.0);
      taps.weights.front() = 1.0;
      sum = 1.0;
    }
    // Dividing by the sum makes up for taps lost at the edges, so a flat picture stays equally
    // bright up to its border.
    for (double& weight : taps.weights) weight /= sum;
  }
  return out;
}

// Scales one edge so that the longest becomes the limit: 1920 x 1080 turns into 512 x 288. A very
// thin picture keeps at least one pixel, as 1 x 2000 would otherwise round to a width of 0.
std::uint32_t reduced_edge(std::uint32_t edge, std::uint32_t longest) {
  const double scaled = static_cast<double>(edge) * thumbnail_max_edge / longest;
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(scaled)));
}

// out[x] += weight * in[x], in blocks of a fixed 16 the compiler turns into
// vector instructions, then the rest one by one.
void accumulate_row(float* __restrict out, const std::uint8_t* __restrict in, float weight,
                    std::size_t count) {
  // __restrict promises that out and in do not overlap; callers must keep to that. With count 35,
  // two blocks cover 32 values and the last loop adds 3.
  constexpr std::size_t block = 16;
  std::size_t x = 0;
  for (; x + block <= count; x += block) {
    for (std::size_t i = 0; i < block; ++i) out[x + i] += weight * static_cast<float>(in[x + i]);
  }
  for (; x < count; ++x) out[x] += weight * static_cast<float>(in[x]);
}

// The weights add up to 10000, so white gives exactly 255 and the result always fits a byte. The
// division truncates: pure red is 542130 / 10000 = 54. Alpha is ignored.
std::uint8_t luma_of(const std::uint8_t* rgba) {
  return static_cast<std::uint8_t>((2126u * rgba[0] + 7152u * rgba[1] + 722u * rgba[2]) / 10000u);
}

// count is in pixels: four bytes are read and one is written for each.
void luma_row(std::uint8_t* __restrict out, const std::uint8_t* __restrict rgba,
              std::size_t count) {
  constexpr std::size_t block = 16;
  std::size_t x = 0;
  for (; x + block <= count; x += block) {
    for (std::size_t i = 0; i < block; ++i) out[x + i] = luma_of(rgba + (x + i) * 4);
  }
  for (; x < count; ++x) out[x] = luma_of(rgba + x * 4);
}

GrayImage resize_triangle(const GrayImage& source, std::uint32_t width, std::uint32_t height) {
  const std::vector<Taps> rows = triangle_taps(source.height, height);
  const std::vector<Taps> columns = triangle_taps(source.width, width);
  // Rows first, into floats of the source's width (single precision is far
  // finer than a grey level over these few taps, and twice as fast).
  std::vector<float> vertical(static_cast<std::size_t>(source.width) * height, 0.0f);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* out = vertical.data() + static_cast<std::size_t>(y) * source.width;
    const Taps& taps = rows[y];
    // Whole source rows are added into the output row, so memory is read in order instead of
    // jumping down a column for every pixel.
    for (std::size_t k = 0; k < taps.weights.size(); ++k) {
      const std::uint8_t* in =
          source.pixels.data() + static_cast<std::size_t>(taps.first + k) * source.width;
      accumulate_row(out, in, static_cast<float>(taps.weights[k]), source.width);
    }
  }
  // Values are rounded only in this second pass; the first keeps its fractions, so no pixel is
  // rounded twice.
  GrayImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* in = vertical.data() + static_cast<std::size_t>(y) * source.width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& taps = columns[x];
      double value = 0;
      for (std::size_t k = 0; k < taps.weights.size(); ++k)
        value += taps.weights[k] * static_cast<double>(in[taps.first + k]);
      // Halves away from zero; the value is never negative.
      out.pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(std::min(value + 0.5, 255.0));
    }
  }
  return out;
}

// Half open: begin is included, end is not.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// The structural similarity of one 8x8 window (the last row and column of
// a region's windows cut at its edge), with its pixel count as its weight.
struct WindowScore {
  double score = 0;
  double area = 0;
};

// Takes the means in a first pass and the deviations from them in a second. Rows of both pictures
// are found with a.width, so the two must have the same size, which the caller checks.
WindowScore window_score(const GrayImage& a, const GrayImage& b, Span xs, Span ys) {
  const double count = static_cast<double>(ys.end - ys.begin) * (xs.end - xs.begin);
  double sum_a = 0;
  double sum_b = 0;
  for (std::uint32_t y = ys.begin; y < ys.end; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * a.width;
    for (std::uint32_t x = xs.begin; x < xs.end; ++x) {
      sum_a += a.pixels[row + x];
      sum_b += b.pixels[row + x];
    }
  }
  const double mean_a = sum_a / count;
  const double mean_b = sum_b / count;
  double saa = 0;
  double sbb = 0;
  double sab = 0;
  for (std::uint32_t y = ys.begin; y < ys.end; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * a.width;
    for (std::uint32_t x = xs.begin; x < xs.end; ++x) {
      const double da = a.pixels[row + x] - mean_a;
      const double db = b.pixels[row + x] - mean_b;
      saa += da * da;
      sbb += db * db;
      sab += da * db;
    }
  }
  // The first factor compares brightness, the second how the pixels vary together. Equal windows
  // give 1, a flat black one against a flat white one about 0.0001, and inverted patterns can go
  // below 0 because sab turns negative.
  const double score = ((2 * mean_a * mean_b + c1) * (2 * sab + c2)) /
                       ((mean_a * mean_a + mean_b * mean_b + c1) * (saa + sbb + c2));
  return {score, count};
}

// One row of one region's windows, scored as one part of the pool's loop.
struct WindowRow {
  std::size_t region = 0;
  Span xs;
  Span ys;                // the row's pixel rows
  std::size_t first = 0;  // its first window's place among the region's
};

// Adds the remainder's part after dividing, since adding by - 1 first could overflow: 17 by 8
// gives 3.
std::uint32_t ceil_div(std::uint32_t value, std::uint32_t by) {
  return value / by + (value % by != 0 ? 1 : 0);
}

// Start of part index when length is cut into parts; index + 1 gives its end. Length 10 in 4 parts
// is cut at 0, 2, 5, 7 and 10. The product is 64 bits wide so that it cannot overflow.
std::uint32_t split_at(std::uint32_t index, std::uint32_t length, std::uint32_t parts) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(index) * length / parts);
}

}  // namespace

// Same arithmetic as luma_of, which the row loop uses; change both together, or the same pixel
// gets two different greys.
std::uint8_t rec709_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((2126u * r + 7152u * g + 722u * b) / 10000u);
}

GrayImage build_region_translation_thumbnail(const image_codec::RgbaImage& frame) {
  GrayImage gray{frame.width, frame.height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(frame.width) * frame.height)};
  luma_row(gray.pixels.data(), frame.pixels.data(), gray.pixels.size());
  const std::uint32_t longest = std::max(frame.width, frame.height);
  // A small frame keeps its size. Thumbnail size depends on frame size alone, so frames of equal
  // size can be compared.
  if (longest <= thumbnail_max_edge) return gray;
  return resize_triangle(gray, reduced_edge(frame.width, longest),
                         reduced_edge(frame.height, longest));
}

core::Result<std::optional<double>> score_region_translation_frame_similarity(
    const GrayImage& image, const GrayImage* other, core::WorkerPool& pool) {
  // Checked before the empty case, so an empty picture with nothing to compare to gives none and
  // not an error.
  if (other == nullptr || other->width != image.width || other->height != image.height)
    return std::optional<double>();
  if (image.width == 0 || image.height == 0) return core::fail("comparison image is empty");
  // Every window of two equal pictures scores exactly 1.
  if (image.pixels == other->pixels) return std::optional<double>(1.0);
  // There are never more regions than windows along an edge, so each region holds at least one
  // pixel and its area below is not 0.
  const std::uint32_t rows = std::min(ceil_div(image.height, window_edge), max_region_splits);
  const std::uint32_t columns = std::min(ceil_div(image.width, window_edge), max_region_splits);
  // Every region's windows, scored in parallel a row of windows at a time,
  // then added up in window order, so the result does not depend on which
  // thread scored what.
  std::vector<std::vector<WindowScore>> windows(static_cast<std::size_t>(rows) * columns);
  std::vector<WindowRow> parts;
  for (std::uint32_t i = 0; i < rows; ++i) {
    const Span ys{split_at(i, image.height, rows), split_at(i + 1, image.height, rows)};
    for (std::uint32_t j = 0; j < columns; ++j) {
      const Span xs{split_at(j, image.width, columns), split_at(j + 1, image.width, columns)};
      const std::size_t region = static_cast<std::size_t>(i) * columns + j;
      const std::uint32_t across = ceil_div(xs.end - xs.begin, window_edge);
      std::size_t first = 0;
      // Windows start afresh at each region's edge: a region 25 pixels wide has windows of 8, 8, 8
      // and 1.
      for (std::uint32_t wy = ys.begin; wy < ys.end; wy += window_edge) {
        parts.push_back({region, xs, Span{wy, std::min(wy + window_edge, ys.end)}, first});
        first += across;
      }
      windows[region].resize(first);
    }
  }
  // Each part writes its own run of slots, and the vectors already have their final size, so the
  // threads need no lock.
  pool.parallel_for(parts.size(), [&](std::size_t at) {
    const WindowRow& part = parts[at];
    std::size_t slot = part.first;
    for (std::uint32_t wx = part.xs.begin; wx < part.xs.end; wx += window_edge)
      windows[part.region][slot++] =
          window_score(image, *other, Span{wx, std::min(wx + window_edge, part.xs.end)}, part.ys);
  });
  std::vector<double> scores;
  scores.reserve(windows.size());
  for (const std::vector<WindowScore>& region : windows) {
    double weighted = 0;
    double area = 0;
    for (const WindowScore& window : region) {
      weighted += window.score * window.area;
      area += window.area;
    }
    scores.push_back(weighted / area);
  }
  // Lowest scores first. strong_order ranks every double, even NaN, so the sort has a valid order
  // to work with.
  std::ranges::sort(scores, [](double a, double b) { return std::strong_order(a, b) < 0; });
  // A quarter rounded up, so at least one: 16 regions give 4, 5 give 2. Using the worst ones keeps
  // a local change visible: one region at 0.2 among fifteen at 1 scores 0.8, where a plain mean
  // would give 0.95.
  const std::size_t worst = (scores.size() + 3) / 4;
  double sum = 0;
  for (std::size_t i = 0; i < worst; ++i) sum += scores[i];
  return std::optional<double>(sum / static_cast<double>(worst));
}

RegionTranslationAppearanceGrid compute_region_translation_appearance_grid(
    const image_codec::RgbaImage& frame) {
  const std::uint32_t width = frame.width;
  const std::uint32_t height = frame.height;
  RegionTranslationAppearanceGrid grid;
  // A frame under 32 pixels wide gets one cell per pixel column; an empty frame still gets one
  // black cell.
  grid.columns = std::min(std::max(width, 1u), appearance_grid_max_cells);
  grid.rows = std::min(std::max(height, 1u), appearance_grid_max_cells);
  grid.colors.assign(static_cast<std::size_t>(grid.columns) * grid.rows, {0, 0, 0});
  const auto cell_span = [](std::uint32_t index, std::uint32_t length, std::uint32_t parts) {
    const std::uint32_t begin = split_at(index, length, parts);
    // The minimum length of 1 keeps the divisor above 0 for an empty frame. The loops below clip
    // spans to the frame, so the added pixel is never read.
    return Span{begin, std::max(split_at(index + 1, length, parts), begin + 1)};
  };
  std::vector<Span> column_spans(grid.columns);
  for (std::uint32_t c = 0; c < grid.columns; ++c)
    column_spans[c] = cell_span(c, width, grid.columns);
  // Channel sums for one row of cells, reset for each row.
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(grid.columns) * 3);
  for (std::uint32_t r = 0; r < grid.rows; ++r) {
    const Span ys = cell_span(r, height, grid.rows);
    std::ranges::fill(sums, 0);
    // Each pixel row is read once, left to right, a cell's span at a time.
    for (std::uint32_t y = ys.begin; y < std::min(ys.end, height); ++y) {
      const std::uint8_t* row = frame.pixels.data() + (static_cast<std::size_t>(y) * width) * 4;
      for (std::uint32_t c = 0; c < grid.columns; ++c) {
        std::uint64_t red = 0;
        std::uint64_t green = 0;
        std::uint64_t blue = 0;
        for (std::uint32_t x = column_spans[c].begin; x < std::min(column_spans[c].end, width);
             ++x) {
          red += row[x * 4];
          green += row[x * 4 + 1];
          blue += row[x * 4 + 2];
        }
        sums[c * 3] += red;
        sums[c * 3 + 1] += green;
        sums[c * 3 + 2] += blue;
      }
    }
    for (std::uint32_t c = 0; c < grid.columns; ++c) {
      const Span xs = column_spans[c];
      const std::uint64_t count =
          static_cast<std::uint64_t>(ys.end - ys.begin) * (xs.end - xs.begin);
      auto& colour = grid.colors[static_cast<std::size_t>(r) * grid.columns + c];
      // The average is truncated: a sum of 5 over 2 pixels gives 2.
      for (int k = 0; k < 3; ++k) colour[k] = static_cast<std::uint8_t>(sums[c * 3 + k] / count);
    }
  }
  return grid;
}

// Colours keep the grid's order, so cell (r, c) is found at r * columns + c.
core::Json to_json(const RegionTranslationAppearanceGrid& grid) {
  core::Json colors = core::Json::array();
  for (const auto& colour : grid.colors) colors.push_back({colour[0], colour[1], colour[2]});
  return core::Json{{"columns", grid.columns}, {"rows", grid.rows}, {"colors", std::move(colors)}};
}

}  // namespace velquist_lib::region_translation
