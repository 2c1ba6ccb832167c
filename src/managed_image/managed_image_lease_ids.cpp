#include "src/managed_image/managed_image_lease_ids.h"

#include <array>
#include <cstdint>
#include <span>

#include "src/core/random.h"
#include "src/core/siphash.h"
#include "src/core/uuid.h"

namespace velquist_lib::commands::managed_image {

namespace {

constexpr std::string_view lease_domain = "velquist managed image lease";

// Its own key, not the identity-hashing one.
const core::SipHashKey& lease_key() {
  static const core::SipHashKey key{core::random_u64(), core::random_u64()};
  return key;
}

// Bytes 0-7 (the version nibble set) and the tag written into bytes 8-15
// (the variant bits set).
core::Uuid with_tag(std::string_view asset_id, core::Uuid id) {
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  core::SipHasher hasher = core::SipHasher::sip24(lease_key());
  hasher.write(lease_domain);
  hasher.write_u64(asset_id.size());
  hasher.write(asset_id);
  hasher.write(std::span<const std::uint8_t>(id.bytes.data(), 8));
  const std::uint64_t tag = hasher.finish();
  for (int i = 0; i < 8; ++i) id.bytes[8 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace

std::string new_managed_image_lease_id(std::string_view asset_id) {
  core::Uuid id;
  core::fill_random_bytes(std::span<std::uint8_t>(id.bytes.data(), 8));
  return with_tag(asset_id, id).text();
}

bool managed_image_lease_id_issued(std::string_view asset_id, std::string_view lease_id) {
  auto parsed = core::Uuid::parse(lease_id);
  if (!parsed) return false;
  const std::string expected = with_tag(asset_id, *parsed).text();
  // Only the exact text issued: another form of the same digits is not it.
  return expected == lease_id;
}

}  // namespace velquist_lib::commands::managed_image
