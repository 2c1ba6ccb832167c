#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"

// The change event a mutation sends to every window.
namespace velquist_lib::client_kv_store {

inline constexpr std::string_view store_changed_event = "client-kv-store://changed";

// Payload of "client-kv-store://changed"; members in this order.
struct ClientKvStoreChange {
  std::string file_name;          // as the caller passed it
  std::vector<std::string> keys;  // entries' keys, then deletions, duplicates kept
  std::string mutation_id;
  std::uint64_t revision = 0;     // the new store revision
};

void to_json(core::Json& json, const ClientKvStoreChange& change);

// Where change events go: the shell's application-wide emission (every webview
// window's listeners and every native listener). Implementations must not
// block on the main thread: mutations emit while holding a store-file lock
// that main-thread callers may be waiting for.
class StoreChangeSink {
 public:
  virtual ~StoreChangeSink() = default;
  // Fails with the shell's error text.
  virtual core::Status emit_to_all(std::string_view event_name, const core::Json& payload) = 0;
};

// Sends the event; a failure is logged (warn, kind degraded), never returned.
// A null sink sends nothing.
void emit_store_change(StoreChangeSink* sink, const ClientKvStoreChange& change);

}  // namespace velquist_lib::client_kv_store
