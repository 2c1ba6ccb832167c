// The screen grabs' deflate stream, read back by zlib's own inflate: runs,
// rows repeating the row above, and bytes that repeat nothing.
#include "src/platform/standin/desktop/screen_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::standin::ScreenDeflate;

// The stream of `raw`, fed a row of `row_bytes` at a time.
Bytes deflated(const Bytes& raw, std::size_t row_bytes) {
  const std::size_t rows = raw.size() / row_bytes;
  Bytes stream(ScreenDeflate::bound(row_bytes, rows));
  ScreenDeflate deflate(row_bytes, stream.data());
  for (std::size_t row = 0; row < rows; ++row) {
    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(row * row_bytes), row_bytes,
                deflate.next_row().begin());
    deflate.push_row();
  }
  const std::size_t written = deflate.finish();
  EXPECT_LE(written, stream.size());
  stream.resize(written);
  return stream;
}

// Bytes that repeat nothing, from a fixed seed.
Bytes deflate_noise(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  for (std::uint8_t& byte : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    byte = static_cast<std::uint8_t>(seed);
  }
  return out;
}

// Rows of one pixel repeated, each row starting with its filter byte.
Bytes flat_rows(std::size_t pixels, std::size_t rows) {
  Bytes out;
  for (std::size_t row = 0; row < rows; ++row) {
    out.push_back(0);
    for (std::size_t x = 0; x < pixels; ++x) out.insert(out.end(), {0x20, 0x40, 0x60, 0xFF});
  }
  return out;
}

// One noisy row, then rows that copy it.
Bytes copied_rows(std::size_t row_bytes, std::size_t rows) {
  const Bytes first = deflate_noise(row_bytes, 7);
  Bytes out;
  for (std::size_t row = 0; row < rows; ++row) out.insert(out.end(), first.begin(), first.end());
  return out;
}

// A noisy prefix, then one byte value `run` times.
Bytes prefix_then_run(std::size_t run) {
  Bytes out = deflate_noise(5, 3);
  out.insert(out.end(), run, 0xAB);
  return out;
}

TEST(ScreenDeflate, ZlibInflatesEveryStreamBackToItsBytes) {
  struct Case {
    std::string name;
    Bytes raw;
    std::size_t row_bytes;
  };
  std::vector<Case> cases = {
      {"no rows", {}, 5},
      {"one byte", {0x42}, 1},
      {"noise", deflate_noise(100'000, 11), 400},
      {"flat rows", flat_rows(1920, 20), 1920 * 4 + 1},
      {"rows copying the first", copied_rows(1001, 30), 1001},
      {"rows wider than the window", copied_rows(40'001, 3), 40'001},
      {"flat rows wider than the window", flat_rows(9000, 3), 9000 * 4 + 1},
  };
  // Runs around the longest reference (258) and its remainders, in one row.
  for (std::size_t run :
       {3u, 4u, 5u, 6u, 7u, 258u, 261u, 262u, 263u, 264u, 265u, 520u, 521u, 1000u}) {
    Bytes raw = prefix_then_run(run);
    const std::size_t row_bytes = raw.size();
    cases.push_back({"a run of " + std::to_string(run), std::move(raw), row_bytes});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = deflated(c.raw, c.row_bytes);
    Bytes back(c.raw.size() + 1);
    uLongf back_size = back.size();
    ASSERT_EQ(uncompress(back.data(), &back_size, stream.data(), stream.size()), Z_OK);
    back.resize(back_size);
    EXPECT_TRUE(back == c.raw);
  }
}

TEST(ScreenDeflate, AScreenOfOneColourShrinksToAFewHundredthsOfItsSize) {
  const Bytes raw = flat_rows(1920, 1080);
  EXPECT_LT(deflated(raw, 1920 * 4 + 1).size(), raw.size() / 50);
}

}  // namespace
