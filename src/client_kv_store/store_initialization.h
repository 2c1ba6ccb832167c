#pragma once

#include <cstdint>
#include <string_view>

#include "src/client_kv_store/store_files.h"
#include "src/client_kv_store/store_writer.h"
#include "src/core/result.h"

// Bringing a store file to a known state when the renderer opens it.
namespace velquist_lib::client_kv_store {

// Stamps "__version" (when missing) and "__revision" (when missing or not a
// non-negative integer), removes "__updatedAt" and commit markers, settles
// every enveloped data value, and removes a stale temporary file. A file whose
// "__version" is above `schema_version` belongs to a newer schema and is left
// alone. Writes only when something changed; sends no event. The caller holds
// the file's lock. Blocks on file I/O.
core::Status initialize_store(const ConfigDirResolver& config_dir, std::string_view file_name,
                              std::uint64_t schema_version,
                              const WriteFailureHook& inject_write_failure = {});

}  // namespace velquist_lib::client_kv_store
