#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace core {

// Lower-case hexadecimal, two digits a byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// Accepts either case. Fails with "odd number of hex digits: {length}" or
// "invalid hex digit {quoted char} at offset {offset}".
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char digit);

}  // namespace core
