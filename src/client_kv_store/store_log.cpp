#include "src/client_kv_store/store_log.h"

#include <cstdio>

#include <fmt/format.h>

namespace velquist_lib::client_kv_store {

void log_change_emit_failure(std::string_view file_name, std::uint64_t revision,
                             std::string_view error) {
  fmt::print(stderr,
             "WARN {} semanticKind=degraded [client-kv-store] failed to emit change for {} "
             "revision {}: {}\n",
             store_log_target, file_name, revision, error);
}

void log_startup_kv_timing(std::string_view line) {
  fmt::print(stderr, "INFO {} semanticKind=lifecycle {}\n", store_log_target, line);
}

}  // namespace velquist_lib::client_kv_store
