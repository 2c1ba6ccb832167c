#include "src/embedded_assets/embedded_asset_table.h"

#include <brotli/decode.h>

#include <cstdlib>
#include <mutex>

#include "src/embedded_assets/asset_path_hash.h"

namespace velquist_lib::embedded_assets {

namespace {

// The decoder's ring buffer grows with the stream, up to the 4 MiB window.
// Taken fresh from the system on every request (large blocks are mapped and
// unmapped each time) it cost several times the decoding itself. The large
// blocks are kept for the next stream; the decoded bytes still go to a fresh
// buffer.
constexpr std::size_t scratch_threshold_bytes = 64 * 1024;

// A few large blocks shared by the decoding threads, kept for the next stream
// and never freed: not one per thread, since a thread-local with a destructor
// can crash the Windows build's threads as they end, and a block per ended
// thread would be lost.
class DecoderScratch {
 public:
  void* allocate(std::size_t size) {
    if (size < scratch_threshold_bytes) return std::malloc(size);
    std::lock_guard lock(mutex_);
    Block* free_block = nullptr;
    for (Block& block : blocks_) {
      if (block.in_use) continue;
      if (block.size >= size) {
        block.in_use = true;
        return block.address;
      }
      if (free_block == nullptr) free_block = &block;
    }
    if (free_block == nullptr) return std::malloc(size);
    std::free(free_block->address);
    free_block->address = std::malloc(size);
    free_block->size = free_block->address ? size : 0;
    if (free_block->address == nullptr) return nullptr;
    free_block->in_use = true;
    return free_block->address;
  }

  void release(void* address) {
    if (address == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      for (Block& block : blocks_) {
        if (block.in_use && block.address == address) {
          block.in_use = false;
          return;
        }
      }
    }
    std::free(address);
  }

 private:
  struct Block {
    void* address = nullptr;
    std::size_t size = 0;
    bool in_use = false;
  };
  std::mutex mutex_;
  Block blocks_[4];
};

DecoderScratch& decoder_scratch() {
  static DecoderScratch* scratch = new DecoderScratch();  // lives as long as the process
  return *scratch;
}

void* allocate_for_decoder(void*, std::size_t size) {
  return decoder_scratch().allocate(size);
}
void release_for_decoder(void*, void* address) {
  decoder_scratch().release(address);
}

// Slot of a key in an index over n entries, or n when the index is empty.
std::size_t index_slot(const PerfectHashIndex& index, std::size_t n, std::string_view key) {
  if (n == 0 || index.displacement_count == 0) return n;
  const AssetPathHash hash = hash_asset_path(key, index.seed);
  const DisplacementPair& pair = index.displacements[hash.bucket % index.displacement_count];
  return displace_asset_slot(hash, pair.d1, pair.d2, static_cast<std::uint32_t>(n));
}

}  // namespace

std::string normalise_asset_key(std::string_view key) {
  std::string normalised;
  normalised.reserve(key.size() + 1);
  for (char c : key) normalised.push_back(c == '\\' ? '/' : c);
  if (normalised.empty() || normalised.front() != '/') normalised.insert(normalised.begin(), '/');
  if (normalised.size() > 1 && normalised.back() == '/') normalised.pop_back();
  return normalised;
}

std::optional<std::string> decompress_brotli_stream(const unsigned char* data, std::size_t size,
                                                    std::size_t plain_size) {
  BrotliDecoderState* state =
      BrotliDecoderCreateInstance(&allocate_for_decoder, &release_for_decoder, nullptr);
  if (!state) return std::nullopt;
  // One buffer of the final size, written once (no growth, no copies).
  std::string out(plain_size, '\0');
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::size_t available_out = plain_size;
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult result = BrotliDecoderDecompressStream(
      state, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  // A stream that wants more room than its record says is not the record's.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0)
    return std::nullopt;
  return out;
}

const EmbeddedAssetRecord* EmbeddedAssetTable::find_record(std::string_view normalised_key) const {
  const std::size_t slot = index_slot(data_->record_index, data_->record_count, normalised_key);
  if (slot >= data_->record_count) return nullptr;
  const EmbeddedAssetRecord& record = data_->records[slot];
  return record.path == normalised_key ? &record : nullptr;
}

std::optional<std::string> EmbeddedAssetTable::lookup_asset(std::string_view key) const {
  const EmbeddedAssetRecord* record = find_record(normalise_asset_key(key));
  if (!record) return std::nullopt;
  return decompress_brotli_stream(record->compressed, record->compressed_size, record->plain_size);
}

std::vector<CspScriptHash> EmbeddedAssetTable::asset_csp_hashes(std::string_view page_key) const {
  std::vector<CspScriptHash> hashes(data_->global_script_hashes,
                                    data_->global_script_hashes + data_->global_script_hash_count);
  const std::string key = normalise_asset_key(page_key);
  const std::size_t slot = index_slot(data_->page_index, data_->page_script_hash_count, key);
  if (slot < data_->page_script_hash_count && data_->page_script_hashes[slot].page == key) {
    const PageScriptHashes& page = data_->page_script_hashes[slot];
    hashes.insert(hashes.end(), page.hashes, page.hashes + page.hash_count);
  }
  return hashes;
}

}  // namespace velquist_lib::embedded_assets
