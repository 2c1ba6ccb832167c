#include "src/core/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "src/core/hex.h"

namespace {

// FIPS 180-2 examples and the empty message.
struct Vector {
  std::string message;
  std::string digest_hex;
};

const Vector vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, OneShotMatchesKnownVectors) {
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.message.substr(0, 16));
    EXPECT_EQ(core::sha256_hex(v.message), v.digest_hex);
    EXPECT_EQ(core::hex_encode(core::sha256(v.message)), v.digest_hex);
  }
}

TEST(Sha256, IncrementalMatchesOneShotAcrossChunkSizesAndRestartsAfterFinish) {
  core::Sha256 hasher;
  for (const Vector& v : vectors) {
    for (std::size_t chunk : {1u, 3u, 63u, 64u, 65u, 4096u}) {
      SCOPED_TRACE(v.message.substr(0, 16) + " chunk " + std::to_string(chunk));
      for (std::size_t at = 0; at < v.message.size(); at += chunk) {
        hasher.update(std::string_view(v.message).substr(at, chunk));
      }
      EXPECT_EQ(core::hex_encode(hasher.finish()), v.digest_hex);
      if (v.message.size() > 100000) break;  // one pass over the long message is enough
    }
  }
}

}  // namespace
