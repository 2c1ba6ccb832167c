#include "tests/embedded_assets/runtime_asset_table.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "src/core/base64.h"
#include "src/core/sha256.h"
#include "src/embedded_assets/asset_path_hash.h"

namespace velquist_lib::embedded_assets::test {

namespace {

std::string compress(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// One bucket per key; tries seeds until every bucket finds free slots.
bool try_index(const std::vector<std::string>& keys, std::uint64_t seed,
               std::vector<DisplacementPair>& pairs, std::vector<std::size_t>& slot_of_key) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  pairs.assign(n, DisplacementPair{0, 0});
  slot_of_key.assign(n, 0);
  std::vector<std::vector<std::size_t>> buckets(n);
  std::vector<AssetPathHash> hashes;
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(hash_asset_path(keys[i], seed));
    buckets[hashes.back().bucket % n].push_back(i);
  }
  std::vector<bool> taken(n, false);
  for (std::uint32_t bucket = 0; bucket < n; ++bucket) {
    if (buckets[bucket].empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::size_t> slots;
        for (std::size_t key : buckets[bucket]) {
          const std::size_t slot = displace_asset_slot(hashes[key], d1, d2, n);
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
          slots.push_back(slot);
        }
        if (slots.size() != buckets[bucket].size()) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          slot_of_key[buckets[bucket][k]] = slots[k];
        }
        pairs[bucket] = DisplacementPair{d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

RuntimeAssetTable::RuntimeAssetTable(const std::map<std::string, std::string>& files) {
  std::vector<std::string> keys;
  for (const auto& [path, bytes] : files) keys.push_back(normalise_asset_key(path));
  std::vector<std::size_t> slot_of_key;
  std::uint64_t seed = 1;
  while (!keys.empty() && !try_index(keys, seed, displacements_, slot_of_key)) ++seed;

  paths_.resize(keys.size());
  compressed_.resize(keys.size());
  plain_sizes_.resize(keys.size());
  std::size_t key = 0;
  for (const auto& [path, bytes] : files) {
    const std::size_t slot = slot_of_key[key];
    paths_[slot] = keys[key];
    compressed_[slot] = compress(bytes);
    plain_sizes_[slot] = bytes.size();
    if (keys[key].ends_with(".js")) {
      const auto digest = core::sha256(bytes);
      hash_texts_.push_back("'sha256-" +
                            core::base64_encode(std::span<const std::uint8_t>(digest)) + "'");
    }
    ++key;
  }
  for (std::size_t slot = 0; slot < paths_.size(); ++slot) {
    records_.push_back(EmbeddedAssetRecord{
        paths_[slot], reinterpret_cast<const unsigned char*>(compressed_[slot].data()),
        compressed_[slot].size(), plain_sizes_[slot]});
  }
  for (const auto& text : hash_texts_) hashes_.push_back(CspScriptHash{CspHashKind::script, text});
  data_ =
      EmbeddedAssetTableData{records_.data(),
                             records_.size(),
                             PerfectHashIndex{seed, displacements_.data(), displacements_.size()},
                             hashes_.data(),
                             hashes_.size(),
                             nullptr,
                             0,
                             PerfectHashIndex{0, nullptr, 0},
                             {}};
}

}  // namespace velquist_lib::embedded_assets::test
