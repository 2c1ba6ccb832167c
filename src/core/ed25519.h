#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

// Whether `signature` (64 bytes) is `public_key`'s Ed25519 signature of
// `message`: OpenSSL on Linux; on Windows, whose BCrypt has no Ed25519, the
// program's own curve over BCrypt's SHA-512. Nullopt when the digest the
// check needs is not to be had.
std::optional<bool> ed25519_verify(const std::array<std::uint8_t, 32>& public_key,
                                   std::string_view message, std::string_view signature);

}  // namespace core
