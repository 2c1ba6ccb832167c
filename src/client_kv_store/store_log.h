#pragma once

#include <cstdint>
#include <string_view>

// The store's log lines, under the target velquist_lib::client_kv_store.
// Store values never reach them.
namespace velquist_lib::client_kv_store {

inline constexpr std::string_view store_log_target = "velquist_lib::client_kv_store";

// "[client-kv-store] failed to emit change for {} revision {}: {}", kind
// degraded (warn), written only when warn is enabled for the target.
void log_change_emit_failure(std::string_view file_name, std::uint64_t revision,
                             std::string_view error);

}  // namespace velquist_lib::client_kv_store

namespace velquist_lib::client_kv_store {

// One "[startup-kv] ..." line, kind lifecycle (info), written only when info
// is enabled for the target.
void log_startup_kv_timing(std::string_view line);

}  // namespace velquist_lib::client_kv_store
