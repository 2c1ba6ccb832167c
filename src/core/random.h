#pragma once

#include <cstdint>
#include <span>

namespace core {

// Fills the bytes from the cryptographic random source of the platform's
// crypto backend (OpenSSL's generator on the stand-in, the system RNG through
// BCrypt on Windows). A source that cannot deliver leaves the
// process without safe identifiers, so it aborts loudly instead of returning.
void fill_random_bytes(std::span<std::uint8_t> bytes);

std::uint64_t random_u64();

}  // namespace core
