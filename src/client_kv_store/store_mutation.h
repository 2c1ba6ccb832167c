#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/client_kv_store/store_change.h"
#include "src/client_kv_store/store_files.h"
#include "src/client_kv_store/store_writer.h"
#include "src/core/json.h"
#include "src/core/result.h"

// One mutation of a store file: check against the parsed store kept in
// memory, raise the revision, record the mutation, replace the file
// atomically from one buffer, announce the change.
namespace velquist_lib::client_kv_store {

// One key to set. Decodes from {key, value} (further members ignored) or from
// a two-element array [key, value].
struct ClientKvStoreEntry {
  std::string key;
  core::Json value;
};

void to_json(core::Json& json, const ClientKvStoreEntry& entry);

// What a mutation that did not fail answers; members in this order.
struct StoreMutationOutcome {
  bool applied = true;                     // false only when the expected revision did not match
  std::uint64_t revision = 0;              // the new revision, or the unchanged current one
  std::optional<std::string> mutation_id;  // absent when nothing was written
};

// {"applied", "revision", "mutationId"} with mutationId null when absent.
void to_json(core::Json& json, const StoreMutationOutcome& outcome);

// What a mutation needs of the program: where the store files live and where
// change events go.
struct StoreContext {
  ConfigDirResolver config_dir;
  std::shared_ptr<StoreChangeSink> changes;  // null: changes are not announced
  WriteFailureHook inject_write_failure;     // tests only
};

// The largest text a mutation may give a store file. Every store command
// reads and rewrites its whole file, so this bounds what one call costs.
inline constexpr std::size_t max_store_file_bytes = 8 * 1024 * 1024;

// Whether a store file may be rewritten with a text of `new_size` bytes: not
// past max_store_file_bytes unless the file is already at least that large.
// "store file {name} would grow to {size} bytes, over its limit of {limit}
// bytes; the change was not written".
core::Status check_store_file_growth(std::string_view file_name, const std::filesystem::path& path,
                                     std::size_t new_size);

// Applies one mutation; one that would make the file's text larger than
// max_store_file_bytes (and larger than it already is) is refused and
// writes nothing. The caller holds the file's lock (store_file_lock)
// for the whole call, change event included. The entries' values move into
// the store. Blocks on file I/O.
core::Result<StoreMutationOutcome> mutate_store(const StoreContext& context,
                                                std::string_view file_name,
                                                std::vector<ClientKvStoreEntry> entries,
                                                const std::vector<std::string>& deletions,
                                                std::optional<std::uint64_t> expected_revision);

// Takes the next value of the process-wide mutation counter (starts at 0,
// shared by all files, never reset).
std::uint64_t take_mutation_sequence();

// "{file}:native:{pid}:{revision}:{sequence}".
std::string format_mutation_id(std::string_view file_name, std::uint64_t process_id,
                               std::uint64_t revision, std::uint64_t sequence);

}  // namespace velquist_lib::client_kv_store
