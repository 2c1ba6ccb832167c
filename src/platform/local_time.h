#pragma once

#include <cstdint>
#include <optional>

// The local time zone, as log time stamps and the report cut-off use it.
namespace platform {

// Offset of local time from UTC in seconds at the instant (Unix seconds);
// nothing when the system cannot tell (then callers use UTC).
std::optional<std::int32_t> local_utc_offset_at(std::int64_t unix_seconds);

// The offset local time has at a local date-time, given as seconds since
// 1970-01-01 00:00 of that local clock. Nothing when that local time does not
// exist (skipped by a clock change) or cannot be resolved. In a repeated hour
// the offset in force before the change is taken.
std::optional<std::int32_t> local_utc_offset_for_local_time(std::int64_t local_seconds);

}  // namespace platform
