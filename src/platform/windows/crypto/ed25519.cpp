#include "src/core/ed25519.h"

#include <windows.h>
#include <bcrypt.h>

#include "src/platform/crypto/ed25519_curve.h"

namespace core {

namespace {

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

// BCrypt's SHA-512; nothing when the system refuses it.
std::optional<std::array<std::uint8_t, 64>> sha512(std::string_view data) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!succeeded(::BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA512_ALGORITHM, nullptr, 0)))
    return std::nullopt;
  std::optional<std::array<std::uint8_t, 64>> digest;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (succeeded(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    std::array<std::uint8_t, 64> out{};
    // The data signed here (a manifest, an installer) stays far below 4 GiB.
    if (data.size() <= 0xFFFFFFFFu &&
        succeeded(::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                   static_cast<ULONG>(data.size()), 0)) &&
        succeeded(::BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0))) {
      digest = out;
    }
    ::BCryptDestroyHash(hash);
  }
  ::BCryptCloseAlgorithmProvider(provider, 0);
  return digest;
}

}  // namespace

// BCrypt has no Ed25519: the curve is ours, its SHA-512 the system's.
std::optional<bool> ed25519_verify(const std::array<std::uint8_t, 32>& public_key,
                                   std::string_view message, std::string_view signature) {
  bool hashed = true;
  const bool verified = platform::crypto::ed25519_verify_with(
      public_key, message, signature, [&hashed](std::string_view data) {
        auto digest = sha512(data);
        if (!digest) hashed = false;
        return digest.value_or(std::array<std::uint8_t, 64>{});
      });
  if (!hashed) return std::nullopt;
  return verified;
}

}  // namespace core
