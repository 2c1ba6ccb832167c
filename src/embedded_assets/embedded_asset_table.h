#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The renderer embedded in the program: a read-only table of Brotli-compressed
// files keyed by path, generated at build time, with the content-security
// hashes of every script. Nothing of the renderer is read from disk.
namespace velquist_lib::embedded_assets {

struct EmbeddedAssetRecord {
  std::string_view path;  // "/" + path relative to the build output root
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t plain_size;  // the decompressed length, so it is decoded into one buffer
};

enum class CspHashKind { script, style };

struct CspScriptHash {
  CspHashKind kind;
  std::string_view source;  // "'sha256-" + Base64(digest) + "'"
};

struct PageScriptHashes {
  std::string_view page;  // record path, e.g. "/index.html"
  const CspScriptHash* hashes;
  std::size_t hash_count;
};

struct DisplacementPair {
  std::uint32_t d1;
  std::uint32_t d2;
};

// A perfect-hash index: seed plus one displacement pair per bucket.
struct PerfectHashIndex {
  std::uint64_t seed;
  const DisplacementPair* displacements;
  std::size_t displacement_count;
};

// What the generator emits. Records and page entries are placed in the slot
// their index gives them.
struct EmbeddedAssetTableData {
  const EmbeddedAssetRecord* records;
  std::size_t record_count;
  PerfectHashIndex record_index;
  const CspScriptHash* global_script_hashes;
  std::size_t global_script_hash_count;
  const PageScriptHashes* page_script_hashes;
  std::size_t page_script_hash_count;
  PerfectHashIndex page_index;
  // "/startup-failure-bootstrap.generated.js" as plain text, byte for byte the
  // record's content; empty when the build has no such file.
  std::string_view startup_failure_bootstrap;
};

// Read-only view over generated table data; safe to use from any thread.
class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(const EmbeddedAssetTableData& data) : data_(&data) {}

  // The decompressed bytes of the record the key names, after normalising the
  // key ("\" and "/" both separate, a leading "/" is added, a trailing one is
  // dropped). A missing record or a stream that fails to decompress: nothing.
  std::optional<std::string> lookup_asset(std::string_view key) const;

  // The global script hashes followed by the page's own list (empty when the
  // page has none).
  std::vector<CspScriptHash> asset_csp_hashes(std::string_view page_key) const;

  // The record a normalised key names, without decompressing it.
  const EmbeddedAssetRecord* find_record(std::string_view normalised_key) const;

  std::size_t record_count() const { return data_->record_count; }
  // The uncompressed copy of the start-up failure surface; no decompression.
  std::string_view startup_failure_bootstrap() const { return data_->startup_failure_bootstrap; }
  const EmbeddedAssetRecord& record_at(std::size_t i) const { return data_->records[i]; }

 private:
  const EmbeddedAssetTableData* data_;
};

std::string normalise_asset_key(std::string_view key);

// Decompresses one complete Brotli stream of `plain_size` bytes into a buffer of
// that size; nothing when the stream is broken, incomplete or of another length.
std::optional<std::string> decompress_brotli_stream(const unsigned char* data, std::size_t size,
                                                    std::size_t plain_size);

}  // namespace velquist_lib::embedded_assets
