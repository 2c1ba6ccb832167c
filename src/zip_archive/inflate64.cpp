#include "src/zip_archive/inflate64.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velquist_lib::zip_archive {

namespace {

constexpr std::size_t window_bytes = 64 * 1024;
constexpr std::size_t flush_bytes = 1024 * 1024;
constexpr int max_code_bits = 15;
constexpr int max_literal_codes = 286;
constexpr int max_distance_codes = 32;

constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
// Code 285 carries 16 extra bits here, where plain deflate has a fixed 258.
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> distance_base = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Input bits, least significant first, pulled from the entry's pieces;
// reading past the end marks the stream damaged and yields zeros, which the
// callers then stop on. A failed read ends the input the same way.
class BitReader {
 public:
  explicit BitReader(const ZipInput& input) : input_(input) {}

  std::uint32_t bits(int count) {
    std::uint32_t value = buffer_;
    while (held_ < count) {
      const std::optional<std::uint8_t> byte = next_byte();
      if (!byte) {
        exhausted_ = true;
        return 0;
      }
      value |= static_cast<std::uint32_t>(*byte) << held_;
      held_ += 8;
    }
    buffer_ = count == 32 ? 0 : value >> count;
    held_ -= count;
    return count == 32 ? value : value & ((1U << count) - 1);
  }

  void align_to_byte() {
    buffer_ = 0;
    held_ = 0;
  }

  // Whole bytes after align_to_byte, in place of what `into` held.
  void take_bytes(std::size_t count, std::vector<std::uint8_t>& into) {
    into.clear();
    while (into.size() < count) {
      if (piece_.empty() && !refill()) {
        exhausted_ = true;
        return;
      }
      const std::size_t take = std::min(piece_.size(), count - into.size());
      into.insert(into.end(), piece_.begin(), piece_.begin() + static_cast<std::ptrdiff_t>(take));
      piece_ = piece_.subspan(take);
    }
  }

  bool exhausted() const { return exhausted_; }
  const std::optional<std::string>& read_error() const { return read_error_; }

 private:
  bool refill() {
    if (ended_) return false;
    auto piece = input_();
    if (!piece) {
      read_error_ = piece.error();
      ended_ = true;
      return false;
    }
    piece_ = *piece;
    ended_ = piece_.empty();
    return !ended_;
  }
  std::optional<std::uint8_t> next_byte() {
    if (piece_.empty() && !refill()) return std::nullopt;
    const std::uint8_t byte = piece_.front();
    piece_ = piece_.subspan(1);
    return byte;
  }

  const ZipInput& input_;
  std::span<const std::uint8_t> piece_;
  bool ended_ = false;
  std::optional<std::string> read_error_;
  std::uint32_t buffer_ = 0;
  int held_ = 0;
  bool exhausted_ = false;
};

// A canonical Huffman code as counts per length and symbols in code order.
struct HuffmanCode {
  std::array<std::uint16_t, max_code_bits + 1> count{};
  std::vector<std::uint16_t> symbol;
};

// False for an over-subscribed set of lengths. An incomplete code is kept:
// a code it lacks fails when it is met.
bool build_code(HuffmanCode& code, std::span<const std::uint8_t> lengths) {
  code.count.fill(0);
  for (const std::uint8_t length : lengths) ++code.count[length];
  int left = 1;
  for (int length = 1; length <= max_code_bits; ++length) {
    left <<= 1;
    left -= code.count[length];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, max_code_bits + 2> offsets{};
  for (int length = 1; length <= max_code_bits; ++length) {
    offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + code.count[length]);
  }
  code.symbol.assign(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0)
      code.symbol[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
  }
  return true;
}

// The next symbol, or -1 for a code the table lacks or missing input.
int decode_symbol(BitReader& reader, const HuffmanCode& code) {
  int value = 0;
  int first = 0;
  int index = 0;
  for (int length = 1; length <= max_code_bits; ++length) {
    value |= static_cast<int>(reader.bits(1));
    if (reader.exhausted()) return -1;
    const int count = code.count[length];
    if (value - count < first) return code.symbol[index + (value - first)];
    index += count;
    first += count;
    first <<= 1;
    value <<= 1;
  }
  return -1;
}

// Output with 64 KiB of history for back-references; passed on in large
// pieces.
class Output {
 public:
  Output(std::uint64_t max_bytes, const ZipSink& sink) : max_bytes_(max_bytes), sink_(sink) {}

  core::Status literal(std::uint8_t byte) {
    if (total_ == max_bytes_) return core::fail("entry is larger than its recorded size");
    buffer_.push_back(byte);
    ++total_;
    return settle();
  }

  core::Status copy(std::size_t distance, std::size_t length) {
    if (distance == 0 || distance > buffer_.size()) return core::fail("damaged compressed data");
    if (max_bytes_ - total_ < length) return core::fail("entry is larger than its recorded size");
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t byte = buffer_[buffer_.size() - distance];
      buffer_.push_back(byte);
    }
    total_ += length;
    return settle();
  }

  core::Status bytes(std::span<const std::uint8_t> bytes) {
    if (max_bytes_ - total_ < bytes.size())
      return core::fail("entry is larger than its recorded size");
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    total_ += bytes.size();
    return settle();
  }

  core::Status finish() {
    // Passed on in the stream's piece size.
    while (buffer_.size() > passed_) {
      const std::size_t piece = std::min(buffer_.size() - passed_, stream_buffer_bytes);
      TRY(sink_(std::span<const std::uint8_t>(buffer_).subspan(passed_, piece)));
      passed_ += piece;
    }
    passed_ = buffer_.size();
    return {};
  }

 private:
  core::Status settle() {
    if (buffer_.size() < flush_bytes) return {};
    TRY(finish());
    buffer_.erase(buffer_.begin(), buffer_.end() - window_bytes);
    passed_ = buffer_.size();
    return {};
  }

  std::uint64_t max_bytes_;
  const ZipSink& sink_;
  std::vector<std::uint8_t> buffer_;
  std::size_t passed_ = 0;  // bytes of buffer_ already given to the sink
  std::uint64_t total_ = 0;
};

core::Status damaged() {
  return core::fail("damaged compressed data");
}

core::Status inflate_codes(BitReader& reader, Output& output, const HuffmanCode& literals,
                           const HuffmanCode& distances) {
  for (;;) {
    const int symbol = decode_symbol(reader, literals);
    if (symbol < 0) return damaged();
    if (symbol < 256) {
      TRY(output.literal(static_cast<std::uint8_t>(symbol)));
      continue;
    }
    if (symbol == 256) return {};
    const int length_code = symbol - 257;
    if (length_code >= static_cast<int>(length_base.size())) return damaged();
    const std::size_t length = length_base[length_code] + reader.bits(length_extra[length_code]);
    const int distance_code = decode_symbol(reader, distances);
    if (distance_code < 0 || distance_code >= max_distance_codes) return damaged();
    const std::size_t distance =
        distance_base[distance_code] + reader.bits(distance_extra[distance_code]);
    if (reader.exhausted()) return damaged();
    TRY(output.copy(distance, length));
  }
}

core::Status inflate_stored(BitReader& reader, Output& output) {
  reader.align_to_byte();
  std::vector<std::uint8_t> bytes;
  reader.take_bytes(4, bytes);
  if (reader.exhausted()) return damaged();
  const unsigned length = bytes[0] | (bytes[1] << 8);
  const unsigned complement = bytes[2] | (bytes[3] << 8);
  if ((length ^ 0xffffU) != complement) return damaged();
  reader.take_bytes(length, bytes);
  if (reader.exhausted()) return damaged();
  return output.bytes(bytes);
}

core::Status inflate_fixed(BitReader& reader, Output& output) {
  static const auto codes = [] {
    std::array<std::uint8_t, 288> literal_lengths{};
    for (std::size_t symbol = 0; symbol < literal_lengths.size(); ++symbol) {
      literal_lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    std::array<std::uint8_t, max_distance_codes> distance_lengths{};
    distance_lengths.fill(5);
    std::pair<HuffmanCode, HuffmanCode> built;
    (void)build_code(built.first, literal_lengths);  // fixed lengths always build
    (void)build_code(built.second, distance_lengths);
    return built;
  }();
  return inflate_codes(reader, output, codes.first, codes.second);
}

core::Status inflate_dynamic(BitReader& reader, Output& output) {
  static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int literal_count = static_cast<int>(reader.bits(5)) + 257;
  const int distance_count = static_cast<int>(reader.bits(5)) + 1;
  const int length_code_count = static_cast<int>(reader.bits(4)) + 4;
  if (reader.exhausted() || literal_count > max_literal_codes) return damaged();

  std::array<std::uint8_t, 19> length_lengths{};
  for (int i = 0; i < length_code_count; ++i)
    length_lengths[order[i]] = static_cast<std::uint8_t>(reader.bits(3));
  HuffmanCode length_code;
  if (reader.exhausted() || !build_code(length_code, length_lengths)) return damaged();

  std::array<std::uint8_t, max_literal_codes + max_distance_codes> lengths{};
  const int total = literal_count + distance_count;
  for (int index = 0; index < total;) {
    const int symbol = decode_symbol(reader, length_code);
    if (symbol < 0) return damaged();
    if (symbol < 16) {
      lengths[index++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    int times = 0;
    if (symbol == 16) {
      if (index == 0) return damaged();
      repeated = lengths[index - 1];
      times = 3 + static_cast<int>(reader.bits(2));
    } else if (symbol == 17) {
      times = 3 + static_cast<int>(reader.bits(3));
    } else {
      times = 11 + static_cast<int>(reader.bits(7));
    }
    if (reader.exhausted() || index + times > total) return damaged();
    while (times-- > 0) lengths[index++] = repeated;
  }
  if (lengths[256] == 0) return damaged();  // no end-of-block code

  HuffmanCode literals;
  HuffmanCode distances;
  const auto all = std::span<const std::uint8_t>(lengths);
  if (!build_code(literals, all.first(literal_count)) ||
      !build_code(distances, all.subspan(literal_count, distance_count))) {
    return damaged();
  }
  return inflate_codes(reader, output, literals, distances);
}

core::Status inflate_blocks(BitReader& reader, Output& output) {
  for (bool last = false; !last;) {
    last = reader.bits(1) == 1;
    const std::uint32_t type = reader.bits(2);
    if (reader.exhausted()) return damaged();
    if (type == 0) {
      TRY(inflate_stored(reader, output));
    } else if (type == 1) {
      TRY(inflate_fixed(reader, output));
    } else if (type == 2) {
      TRY(inflate_dynamic(reader, output));
    } else {
      return damaged();
    }
  }
  return output.finish();
}

}  // namespace

core::Status inflate_deflate64(const ZipInput& input, std::uint64_t max_output_bytes,
                               const ZipSink& sink) {
  BitReader reader(input);
  Output output(max_output_bytes, sink);
  auto inflated = inflate_blocks(reader, output);
  // The stream ended because the archive could not be read: that is the cause.
  if (!inflated && reader.read_error()) return core::fail(*reader.read_error());
  return inflated;
}

}  // namespace velquist_lib::zip_archive
