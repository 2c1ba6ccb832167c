#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/client_kv_store/store_document.h"
#include "src/core/json.h"

// The store's own bookkeeping keys and the values they carry.
namespace velquist_lib::client_kv_store {

inline constexpr std::string_view version_key = "__version";
inline constexpr std::string_view revision_key = "__revision";
inline constexpr std::string_view updated_at_key = "__updatedAt";
inline constexpr std::string_view last_mutation_key = "__lastMutation";
inline constexpr std::string_view schema_generation_key = "__schemaGeneration";
inline constexpr std::string_view mutation_commit_prefix = "__mutationCommit:";

// Members of a mutation record ("__lastMutation" and commit markers).
inline constexpr std::string_view mutation_record_marker = "__velquistStoreMutation";
// Members of an envelope.
inline constexpr std::string_view envelope_marker = "__velquistStoreEnvelope";

// The five bookkeeping names, and every key that begins with the commit-marker
// prefix (the prefix alone included). Other keys with two underscores are data.
bool is_reserved_store_key(std::string_view key);

// Whether the key is a commit marker ("__mutationCommit:" and anything after it).
bool is_mutation_commit_key(std::string_view key);

// A JSON integer that is not negative (either number kind), and its value.
bool is_non_negative_integer(const core::Json& value);
std::uint64_t non_negative_integer(const core::Json& value);  // requires the above

// "__revision" when it holds a non-negative integer; 0 otherwise.
std::uint64_t store_revision(const StoreDocument& document);

// A copy of every member whose key is not reserved, in key order.
std::vector<std::pair<std::string, core::Json>> store_data_entries(const StoreDocument& document);

// "__mutationCommit:" followed by the id in application/x-www-form-urlencoded form.
std::string mutation_commit_key(std::string_view mutation_id);

// The record a mutation leaves under "__lastMutation".
core::Json mutation_record(const std::vector<std::string>& keys, std::string_view mutation_id,
                           std::uint64_t revision);

}  // namespace velquist_lib::client_kv_store
