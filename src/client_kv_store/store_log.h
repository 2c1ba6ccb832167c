#pragma once

#include <cstdint>
#include <string_view>

// The store's log lines. Each is written through the semantic log call only
// when its level is enabled for the store's own target; store values never
// reach them.
namespace velquist_lib::client_kv_store {

inline constexpr std::string_view store_log_target = "velquist_lib::client_kv_store";

// "[client-kv-store] failed to emit change for {} revision {}: {}", kind
// degraded (warn).
void log_change_emit_failure(std::string_view file_name, std::uint64_t revision,
                             std::string_view error);

// Whether a "[startup-kv]" line would be written (info for the target).
bool startup_kv_timing_enabled();

// One "[startup-kv] ..." line, kind lifecycle (info).
void log_startup_kv_timing(std::string_view line);

}  // namespace velquist_lib::client_kv_store
