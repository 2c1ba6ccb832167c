#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/client_kv_store/store_mutation.h"
#include "src/core/json.h"
#include "src/core/result.h"

// The renderer's seven key/value store commands, with decoded arguments. Each
// takes the file's lock for all of its work and answers the JSON reply or the
// failure text. They block on file I/O: call them from a blocking-pool thread
// (the IPC registration does). `frame` carries the timing of an IPC call;
// direct callers leave it out.
namespace velquist_lib::commands::client_kv_store {

using velquist_lib::client_kv_store::ClientKvStoreEntry;

// Stamps schema version and revision, settles envelopes; replies null.
core::Result<core::Json> client_kv_store_initialize(const ClientKvStoreCommandContext& context,
                                                    std::string_view file_name,
                                                    std::uint64_t schema_version,
                                                    CommandFrame frame = {});

// {revision, exists, value}; a reserved key is refused.
core::Result<core::Json> client_kv_store_read(const ClientKvStoreCommandContext& context,
                                              std::string_view file_name, std::string_view key,
                                              CommandFrame frame = {});

// {revision, entries: [[key, value], ...] sorted by key, lastMutation}.
core::Result<core::Json> client_kv_store_snapshot(const ClientKvStoreCommandContext& context,
                                                  std::string_view file_name,
                                                  CommandFrame frame = {});

// {applied, revision, mutationId}.
core::Result<core::Json> client_kv_store_mutate(const ClientKvStoreCommandContext& context,
                                                std::string_view file_name,
                                                std::vector<ClientKvStoreEntry> entries,
                                                const std::vector<std::string>& deleted_keys,
                                                std::optional<std::uint64_t> expected_revision,
                                                CommandFrame frame = {});

// The value of "__version" or "__schemaGeneration", null when absent.
core::Result<core::Json> client_kv_store_get_reserved(const ClientKvStoreCommandContext& context,
                                                      std::string_view file_name,
                                                      std::string_view key,
                                                      CommandFrame frame = {});

// Stores a value under "__version" (a non-negative integer or null: "reserved
// store key __version takes a non-negative integer") or "__schemaGeneration" (any
// value) without a mutation: no revision, no record, no event. The file's
// size limit holds as for a mutation. Replies null.
core::Result<core::Json> client_kv_store_set_reserved(const ClientKvStoreCommandContext& context,
                                                      std::string_view file_name,
                                                      std::string_view key, const core::Json& value,
                                                      CommandFrame frame = {});

// Rewrites the file in its canonical text form, content unchanged. Replies null.
core::Result<core::Json> client_kv_store_flush(const ClientKvStoreCommandContext& context,
                                               std::string_view file_name, CommandFrame frame = {});

}  // namespace velquist_lib::commands::client_kv_store
