#pragma once

#include <filesystem>
#include <string_view>

#include "src/client_kv_store/store_envelope.h"
#include "src/core/result.h"

// Reading one key of a store file natively: the start-up log level
// ("local.app.logLevel" in local.json), the consent flag ("analytics.enabled"
// in settings.json, also read by the companion program), pinned-window and
// autostart flags. Depends only on the core and platform layers, so the
// companion program can build it.
namespace velquist_lib::client_kv_store {

// Reads the file at `store_path` (found with validate_store_file_name or
// store_file_path) and decodes `key`, envelopes included. A missing file gives
// an absent entry. Takes no lock: every write replaces the whole file, so the
// reader sees the old file or the new one; callers that read-modify-write hold
// the file's lock themselves. Fails with the texts of read_store_file.
core::Result<StoreEntryRead> read_store_entry(const std::filesystem::path& store_path,
                                              std::string_view key);

}  // namespace velquist_lib::client_kv_store
