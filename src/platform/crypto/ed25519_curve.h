#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

// Ed25519 signature verification in plain C++ (RFC 8032, section 5.1.7),
// for the build whose system has no Ed25519 (Windows' BCrypt). The
// SHA-512 it needs comes from the caller. It checks public data only, so
// running in variable time is fine. The check is the cofactorless one:
// [S]B - [k]A must encode to R as given.
namespace platform::crypto {

using Sha512 = std::function<std::array<std::uint8_t, 64>(std::string_view)>;

bool ed25519_verify_with(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                         std::string_view signature, const Sha512& sha512);

}  // namespace platform::crypto
