#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/result.h"

// Ed25519 signatures in minisign's file format, checked with OpenSSL: the
// feed is trusted only when its signature verifies under the build's public
// key. The program holds public keys only.
namespace velquist_lib::updater {

struct UpdateSigningKey {
  std::string key_id;  // 16 upper-case hex digits, most significant first
  std::array<std::uint8_t, 32> public_key{};
};

// The key id of 8 bytes as stored (little-endian) in the shown form.
std::string minisign_key_id_text(std::string_view stored_id);

// Checks `data` against a signature file: "untrusted comment: ...", the
// signature line ("Ed", key id, 64 signature bytes, Base64), "trusted
// comment: ..." and the global signature over the signature and the trusted
// comment. Fails with what does not hold, e.g. "update signature does not
// verify" or "update signature was made with key {id}, not {id}".
core::Status verify_minisign_signature(std::string_view data, std::string_view signature_file,
                                       const UpdateSigningKey& key);

}  // namespace velquist_lib::updater
