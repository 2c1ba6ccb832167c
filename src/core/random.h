#pragma once

#include <cstdint>
#include <span>

namespace core {

// Fills the bytes from the cryptographic random source (OpenSSL's generator,
// seeded by the operating system). A source that cannot deliver leaves the
// process without safe identifiers, so it aborts loudly instead of returning.
void fill_random_bytes(std::span<std::uint8_t> bytes);

std::uint64_t random_u64();

}  // namespace core
