#include "src/core/ed25519.h"

#include <gtest/gtest.h>

#include <string>

#include "src/core/hex.h"

namespace core {
namespace {

std::string bytes_of(std::string_view hex) {
  auto decoded = hex_decode(hex);
  EXPECT_TRUE(decoded) << hex;
  return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

std::array<std::uint8_t, 32> key_of(std::string_view hex) {
  const std::string bytes = bytes_of(hex);
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size() && i < bytes.size(); ++i)
    key[i] = static_cast<std::uint8_t>(bytes[i]);
  return key;
}

// The first two vectors of RFC 8032 (7.1), and what a change to any part
// makes of them. Both builds answer: OpenSSL on Linux, on Windows the
// program's own curve over BCrypt's SHA-512.
TEST(Ed25519, TheStandardsVectorsVerifyAndAnyChangeFails) {
  struct Case {
    const char* name;
    const char* key;
    std::string message;
    std::string signature;
    bool verified;
  };
  const char* key1 = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  const std::string signature1 = bytes_of(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
      "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  const char* key2 = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
  const std::string signature2 = bytes_of(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  std::string flipped_r = signature1;
  flipped_r[3] = static_cast<char>(flipped_r[3] ^ 0x01);
  std::string flipped_s = signature2;
  flipped_s[40] = static_cast<char>(flipped_s[40] ^ 0x80);
  // S + L: the same point, a scalar out of range.
  std::string s_plus_order = signature1;
  const std::string order =
      bytes_of("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  int carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const int sum = static_cast<unsigned char>(s_plus_order[32 + i]) +
                    static_cast<unsigned char>(order[i]) + carry;
    s_plus_order[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  const Case cases[] = {
      {"vector 1", key1, "", signature1, true},
      {"vector 2", key2, bytes_of("72"), signature2, true},
      {"another message", key2, bytes_of("73"), signature2, false},
      {"another key", key2, "", signature1, false},
      {"R changed", key1, "", flipped_r, false},
      {"S changed", key2, bytes_of("72"), flipped_s, false},
      {"S not below the group order", key1, "", s_plus_order, false},
      {"a short signature", key1, "", signature1.substr(0, 63), false},
  };
  for (const Case& c : cases) {
    const auto verified = ed25519_verify(key_of(c.key), c.message, c.signature);
    ASSERT_TRUE(verified.has_value()) << c.name;
    EXPECT_EQ(*verified, c.verified) << c.name;
  }
}

}  // namespace
}  // namespace core
