#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "src/core/base64.h"
#include "src/updater/minisign_signature.h"

namespace test_support {

// A signing key made for the test; the program itself only ever holds public keys.
class UpdateSigner {
 public:
  explicit UpdateSigner(std::string key_id_bytes) : key_id_bytes_(std::move(key_id_bytes)) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key_);
    EVP_PKEY_CTX_free(context);
  }
  ~UpdateSigner() { EVP_PKEY_free(key_); }
  UpdateSigner(const UpdateSigner&) = delete;
  UpdateSigner& operator=(const UpdateSigner&) = delete;

  velquist_lib::updater::UpdateSigningKey public_key() const {
    velquist_lib::updater::UpdateSigningKey out;
    std::size_t length = out.public_key.size();
    EVP_PKEY_get_raw_public_key(key_, out.public_key.data(), &length);
    out.key_id = velquist_lib::updater::minisign_key_id_text(key_id_bytes_);
    return out;
  }

  std::string sign(std::string_view data) const {
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(context);
    return signature;
  }

  // The minisign public key file, Base64 as the build configuration holds it.
  std::string public_key_setting() const {
    const auto key = public_key();
    return base64("untrusted comment: minisign public key of the test\n" +
                  base64("Ed" + key_id_bytes_ +
                         std::string(reinterpret_cast<const char*>(key.public_key.data()),
                                     key.public_key.size())) +
                  "\n");
  }

  // A minisign signature file of `data`.
  std::string signature_file(std::string_view data) const {
    const std::string signature = sign(data);
    const std::string trusted = "timestamp:1700000000\tfile:latest.json";
    return "untrusted comment: signature from the test key\n" +
           base64("Ed" + key_id_bytes_ + signature) + "\ntrusted comment: " + trusted + "\n" +
           base64(sign(signature + trusted)) + "\n";
  }

 private:
  static std::string base64(const std::string& bytes) {
    return core::base64_encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  std::string key_id_bytes_;
  EVP_PKEY* key_ = nullptr;
};

}  // namespace test_support
