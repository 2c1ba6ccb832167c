#include "src/platform/local_time.h"

#include <time.h>

namespace platform {

std::optional<std::int32_t> local_utc_offset_at(std::int64_t unix_seconds) {
  const time_t at = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (localtime_r(&at, &local) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

std::optional<std::int32_t> local_utc_offset_for_local_time(std::int64_t local_seconds) {
  // Candidate instants: the local time read with each offset in force a day
  // either side; one that maps back to the same local time is a solution.
  std::optional<std::int32_t> found;
  for (std::int64_t probe : {local_seconds - 86400, local_seconds + 86400}) {
    const auto offset = local_utc_offset_at(probe);
    if (!offset) return std::nullopt;
    const std::int64_t instant = local_seconds - *offset;
    const auto actual = local_utc_offset_at(instant);
    if (actual && *actual == *offset) {
      // Before the change comes first: keep the first solution found.
      if (!found) found = *offset;
    }
  }
  return found;
}

}  // namespace platform
