#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace core {

// A 128-bit identifier (RFC 9562), kept as its 16 bytes in text order.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A version 4 identifier from the cryptographic random source.
  static Uuid random_v4();

  // Accepts the four usual text forms, digits of either case: 32 digits,
  // the hyphenated 8-4-4-4-12 form, that form in braces, and that form after
  // "urn:uuid:". Fails with "invalid UUID text: {text}".
  static Result<Uuid> parse(std::string_view text);

  // The 36-character lower-case hyphenated form.
  std::string text() const;
  // The 32 lower-case digits without hyphens.
  std::string simple_text() const;

  // The version number (high nibble of byte 6).
  int version() const { return bytes[6] >> 4; }
  // Whether the variant bits are the RFC's 10x.
  bool is_rfc_variant() const { return (bytes[8] & 0xc0) == 0x80; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Shorthand for the common case: a new version 4 identifier in hyphenated text.
std::string new_uuid_v4_text();

}  // namespace core
