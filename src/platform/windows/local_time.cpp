#include "src/platform/local_time.h"

#include <windows.h>

namespace platform {

namespace {

constexpr std::int64_t windows_to_unix_seconds = 11644473600LL;

bool to_system_time(std::int64_t seconds, SYSTEMTIME& out) {
  const std::int64_t ticks = (seconds + windows_to_unix_seconds) * 10000000LL;
  if (ticks < 0) return false;
  FILETIME file{};
  file.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  file.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return ::FileTimeToSystemTime(&file, &out) != 0;
}

std::optional<std::int64_t> from_system_time(const SYSTEMTIME& time) {
  FILETIME file{};
  if (!::SystemTimeToFileTime(&time, &file)) return std::nullopt;
  const std::uint64_t ticks = (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - windows_to_unix_seconds;
}

}  // namespace

std::optional<std::int32_t> local_utc_offset_at(std::int64_t unix_seconds) {
  SYSTEMTIME utc{}, local{};
  if (!to_system_time(unix_seconds, utc)) return std::nullopt;
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
  if (!::SystemTimeToTzSpecificLocalTimeEx(&zone, &utc, &local)) return std::nullopt;
  const auto local_seconds = from_system_time(local);
  if (!local_seconds) return std::nullopt;
  return static_cast<std::int32_t>(*local_seconds - unix_seconds);
}

std::optional<std::int32_t> local_utc_offset_for_local_time(std::int64_t local_seconds) {
  std::optional<std::int32_t> found;
  for (std::int64_t probe : {local_seconds - 86400, local_seconds + 86400}) {
    const auto offset = local_utc_offset_at(probe);
    if (!offset) return std::nullopt;
    const auto actual = local_utc_offset_at(local_seconds - *offset);
    if (actual && *actual == *offset && !found) found = *offset;
  }
  return found;
}

}  // namespace platform
