#include "src/platform/standin/desktop/screen_deflate.h"

#include <libdeflate.h>

#include <array>
#include <bit>
#include <cstring>

namespace platform::standin {

namespace {

// One code as it goes into the stream: bits (least significant first) and
// how many.
struct Code {
  std::uint32_t bits = 0;
  int count = 0;
};

constexpr std::size_t min_match_bytes = 3;
constexpr std::size_t max_match_bytes = 258;
constexpr std::size_t max_distance_bytes = 32768;
constexpr std::size_t pixel_bytes = 4;
constexpr std::uint32_t end_of_block = 256;
constexpr std::size_t zlib_header_bytes = 2;
constexpr std::size_t adler_bytes = 4;

// Huffman codes are sent from their most significant bit.
constexpr std::uint32_t reversed(std::uint32_t code, int count) {
  std::uint32_t out = 0;
  for (int i = 0; i < count; ++i) {
    out = (out << 1) | (code & 1u);
    code >>= 1;
  }
  return out;
}

// The fixed literal/length code of one symbol (0-287).
constexpr Code literal_code(std::uint32_t symbol) {
  if (symbol < 144) return {reversed(0x30 + symbol, 8), 8};
  if (symbol < 256) return {reversed(0x190 + symbol - 144, 9), 9};
  if (symbol < 280) return {reversed(symbol - 256, 7), 7};
  return {reversed(0xC0 + symbol - 280, 8), 8};
}

constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A length's symbol and extra bits in one code. 258 has a symbol of its own.
constexpr Code length_code(std::size_t length) {
  std::size_t index = length == max_match_bytes ? 28 : 27;
  while (length_base[index] > length) --index;
  const Code symbol = literal_code(257 + static_cast<std::uint32_t>(index));
  return {symbol.bits | static_cast<std::uint32_t>(length - length_base[index]) << symbol.count,
          symbol.count + length_extra[index]};
}

constexpr Code distance_code(std::size_t distance) {
  std::size_t index = distance_base.size() - 1;
  while (distance_base[index] > distance) --index;
  return {reversed(static_cast<std::uint32_t>(index), 5) |
              static_cast<std::uint32_t>(distance - distance_base[index]) << 5,
          5 + distance_extra[index]};
}

constexpr auto literal_codes = [] {
  std::array<Code, 257> codes{};
  for (std::uint32_t symbol = 0; symbol < codes.size(); ++symbol)
    codes[symbol] = literal_code(symbol);
  return codes;
}();

constexpr auto length_codes = [] {
  std::array<Code, max_match_bytes + 1> codes{};
  for (std::size_t length = min_match_bytes; length <= max_match_bytes; ++length)
    codes[length] = length_code(length);
  return codes;
}();

constexpr Code previous_pixel = distance_code(pixel_bytes);

// How many bytes from `here` equal those from `there`, up to `limit`.
std::size_t same_bytes(const std::uint8_t* here, const std::uint8_t* there, std::size_t limit) {
  std::size_t same = 0;
  while (same + 8 <= limit) {
    std::uint64_t mine = 0;
    std::uint64_t theirs = 0;
    std::memcpy(&mine, here + same, 8);
    std::memcpy(&theirs, there + same, 8);
    if (mine != theirs)
      return same + static_cast<std::size_t>(std::countr_zero(mine ^ theirs) >> 3);
    same += 8;
  }
  while (same < limit && here[same] == there[same]) ++same;
  return same;
}

}  // namespace

void ScreenDeflate::Bits::put(std::uint32_t bits, int count) {
  pending_ |= static_cast<std::uint64_t>(bits) << count_;
  count_ += count;
  if (count_ >= 32) {
    const auto low = static_cast<std::uint32_t>(pending_);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<std::uint8_t>(low >> (8 * i));
    out_ += 4;
    pending_ >>= 32;
    count_ -= 32;
  }
}

std::uint8_t* ScreenDeflate::Bits::pad() {
  while (count_ > 0) {
    *out_++ = static_cast<std::uint8_t>(pending_);
    pending_ >>= 8;
    count_ -= 8;
  }
  count_ = 0;
  return out_;
}

std::size_t ScreenDeflate::bound(std::size_t row_bytes, std::size_t rows) {
  // No reference costs more than 9 bits a byte, as no literal does; the rest
  // is the header, the block's first and last codes, padding and Adler-32.
  const std::size_t raw = row_bytes * rows;
  return zlib_header_bytes + raw + raw / 8 + 8 + adler_bytes;
}

ScreenDeflate::ScreenDeflate(std::size_t row_bytes, std::uint8_t* out)
    : row_bytes_(row_bytes),
      out_(out),
      bits_(out + zlib_header_bytes),
      current_(row_bytes),
      above_(row_bytes) {
  // CMF 0x78 (deflate, 32 KiB window), FLG 0x01 (fastest, header check).
  out[0] = 0x78;
  out[1] = 0x01;
  if (row_bytes <= max_distance_bytes) {
    const Code row_above = distance_code(row_bytes);
    row_above_bits_ = row_above.bits;
    row_above_bit_count_ = row_above.count;
  }
  bits_.put(1, 1);  // the last block
  bits_.put(1, 2);  // fixed codes
}

// `length` is whole references of 258 and at most one shorter one of three
// or more.
void ScreenDeflate::put_repeat(std::size_t length, bool from_row_above) {
  const Code distance =
      from_row_above ? Code{row_above_bits_, row_above_bit_count_} : previous_pixel;
  for (; length >= max_match_bytes; length -= max_match_bytes) {
    const Code& longest = length_codes[max_match_bytes];
    bits_.put(longest.bits, longest.count);
    bits_.put(distance.bits, distance.count);
  }
  if (length == 0) return;
  const Code& code = length_codes[length];
  bits_.put(code.bits, code.count);
  bits_.put(distance.bits, distance.count);
}

void ScreenDeflate::push_row() {
  const std::uint8_t* row = current_.data();
  const std::uint8_t* above = above_.data();
  const bool above_reachable = has_row_above_ && row_above_bit_count_ > 0;
  std::size_t at = 0;
  while (at < row_bytes_) {
    const std::size_t left = row_bytes_ - at;
    const std::size_t run =
        at >= pixel_bytes ? same_bytes(row + at, row + at - pixel_bytes, left) : 0;
    // A run to the row's end is as good as the row above.
    const std::size_t same_as_above =
        above_reachable && run < left ? same_bytes(row + at, above + at, left) : 0;
    const bool from_above = same_as_above >= min_match_bytes && same_as_above >= run;
    const std::size_t length = from_above ? same_as_above : run;
    if (length < min_match_bytes) {
      const Code& literal = literal_codes[row[at]];
      bits_.put(literal.bits, literal.count);
      ++at;
      continue;
    }
    // One or two bytes past whole references go out as literals.
    const std::size_t past = length % max_match_bytes;
    const std::size_t whole = past < min_match_bytes ? length - past : length;
    put_repeat(whole, from_above);
    at += whole;
  }
  adler_ = libdeflate_adler32(adler_, row, row_bytes_);
  current_.swap(above_);
  has_row_above_ = true;
}

std::size_t ScreenDeflate::finish() {
  const Code& end = literal_codes[end_of_block];
  bits_.put(end.bits, end.count);
  std::uint8_t* tail = bits_.pad();
  for (int i = 0; i < 4; ++i) tail[i] = static_cast<std::uint8_t>(adler_ >> (24 - 8 * i));
  return static_cast<std::size_t>(tail + adler_bytes - out_);
}

}  // namespace platform::standin
