#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace core {

// The digest is computed by the platform's crypto backend
// (src/platform/<backend>/crypto/): OpenSSL on the stand-in, BCrypt on Windows.
// Core stays free of OS and library headers.
struct Sha256State;

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Incremental digest for input that arrives in pieces. Not thread-safe; one
// owner feeds it. A digest the backend cannot compute (a crypto library
// without SHA-256) is a broken build and aborts.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);

  // The digest of everything fed so far; the hasher then starts over.
  Sha256Digest finish();

 private:
  Sha256State* state_;
};

}  // namespace core
