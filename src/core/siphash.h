#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace core {

struct SipHashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// Keyed 64-bit SipHash over a byte stream. Pieces written one after another
// hash as their concatenation, and integers go in as their little-endian
// bytes, so identities hash the same as with the usual SipHasher13 of other
// runtimes. Not thread-safe; one owner feeds it.
class SipHasher {
 public:
  // SipHash-1-3, the keyed hash the product uses for identities.
  static SipHasher sip13(SipHashKey key) { return SipHasher(key, 1, 3); }
  // SipHash-2-4, the reference variant (its published vectors check the core).
  static SipHasher sip24(SipHashKey key) { return SipHasher(key, 2, 4); }

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes);
  void write_u8(std::uint8_t value);
  void write_u32(std::uint32_t value);
  void write_u64(std::uint64_t value);

  // The hash of everything written so far; writing may go on afterwards.
  std::uint64_t finish() const;

 private:
  SipHasher(SipHashKey key, int compression_rounds, int finalization_rounds);
  void compress(std::uint64_t word);

  int compression_rounds_;
  int finalization_rounds_;
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // bytes not yet forming a whole word, little-endian
  unsigned tail_bytes_ = 0;
  std::uint64_t length_ = 0;
};

// One key pair drawn from the cryptographic random source the first time it
// is asked for, then the same for the life of the process: equal identities
// hash equal within one run and differently across runs. Thread-safe.
SipHashKey process_sip_hash_key();

}  // namespace core
