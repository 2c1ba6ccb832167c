#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/embedded_assets/embedded_asset_table.h"

namespace velquist_lib::embedded_assets::test {

// An asset table built at run time from path -> bytes, laid out as the
// generator lays it out (Brotli window 2^22, perfect-hash index, a hash for
// every script). Lets a test serve tables the fixture does not have.
class RuntimeAssetTable {
 public:
  explicit RuntimeAssetTable(const std::map<std::string, std::string>& files);
  RuntimeAssetTable(const RuntimeAssetTable&) = delete;
  RuntimeAssetTable& operator=(const RuntimeAssetTable&) = delete;

  const EmbeddedAssetTableData& data() const { return data_; }
  EmbeddedAssetTable table() const { return EmbeddedAssetTable(data_); }

 private:
  std::vector<std::string> paths_;
  std::vector<std::string> compressed_;
  std::vector<std::size_t> plain_sizes_;
  std::vector<EmbeddedAssetRecord> records_;
  std::vector<DisplacementPair> displacements_;
  std::vector<std::string> hash_texts_;
  std::vector<CspScriptHash> hashes_;
  EmbeddedAssetTableData data_{};
};

}  // namespace velquist_lib::embedded_assets::test
