#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// Finding where a JSON string's plain run ends, eight bytes at a time: large
// texts cross the IPC as JSON strings, and a byte-by-byte scan of them cost
// more than the rest of the call together.
namespace core {

// The first index from `from` of a byte a JSON string cannot hold as is
// ('"', '\\' or a control byte below 0x20), or text.size(); sets `non_ascii`
// when the run passed over a byte of 0x80 or more (it leaves it otherwise).
inline std::size_t json_plain_run_end(std::string_view text, std::size_t from, bool& non_ascii) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t high = 0x8080808080808080ull;
  // Nonzero exactly when some byte of the word is zero.
  const auto has_zero = [](std::uint64_t word) { return (word - ones) & ~word & high; };
  std::size_t i = from;
  std::uint64_t seen_high = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // A byte below 0x20: subtracting 0x20 borrows into its high bit, which a
    // byte of 0x80 or more (high bit set in the word itself) cannot do here.
    const std::uint64_t control = (word - ones * 0x20) & ~word & high;
    const std::uint64_t stop =
        control | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'));
    if (stop != 0) break;
    seen_high |= word & high;
    i += 8;
  }
  if (seen_high != 0) non_ascii = true;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    if (c >= 0x80) non_ascii = true;
  }
  return i;
}

}  // namespace core
