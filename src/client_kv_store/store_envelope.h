#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/client_kv_store/store_document.h"
#include "src/core/json.h"

// Decoding one data key of a store, envelopes included. Native readers of
// other subsystems (log level, consent, pinned windows, autostart) and the
// companion program read keys this way; initialisation settles envelopes with it.
namespace velquist_lib::client_kv_store {

enum class StoreEntryState { absent, present, invalid };

enum class StoreEntryOrigin {
  none,      // nothing stored
  plain,     // stored as is
  envelope,  // decoded from an envelope
};

// The result of decoding one key. `origin` means nothing when `state` is
// invalid; `value` is set exactly when `state` is present.
struct StoreEntryRead {
  StoreEntryState state = StoreEntryState::absent;
  StoreEntryOrigin origin = StoreEntryOrigin::none;
  std::optional<core::Json> value;
};

// Decodes `key`, whose stored value (or nothing) the caller looked up in
// `store`; the whole store is passed for the revision and the commit proofs.
// Never fails: a malformed or unproven envelope is `invalid`.
StoreEntryRead store_envelope_fields(std::string_view key, const core::Json* stored,
                                     const StoreDocument& store);

// Convenience: looks `key` up in `store` and decodes it.
StoreEntryRead store_envelope_fields(std::string_view key, const StoreDocument& store);

// Whether "__lastMutation" or the commit key holds a mutation record for this
// id, revision and key list (same strings, same order).
bool has_mutation_commit_proof(const StoreDocument& store, std::string_view commit_key,
                               std::string_view mutation_id, std::uint64_t revision,
                               const std::vector<std::string>& mutation_keys);

}  // namespace velquist_lib::client_kv_store
