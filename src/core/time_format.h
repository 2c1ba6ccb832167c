#pragma once

#include <cstdint>
#include <string>

#include "src/core/result.h"

// Calendar arithmetic in the proleptic Gregorian calendar, without the
// operating system: dates come from the count of days since 1970-01-01.
namespace core {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
};

struct UtcDateTime {
  CivilDate date;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
};

// Days before 1970 are negative.
CivilDate civil_from_days(std::int64_t days_since_epoch);
std::int64_t days_from_civil(const CivilDate& date);

UtcDateTime utc_from_unix_ms(std::int64_t unix_ms);

// RFC 3339 in UTC with milliseconds: "2026-12-15T19:13:59.123Z". Years outside
// 0 to 9999 have no such text: "timestamp {unix_ms} is outside the years 0 to 9999".
Result<std::string> rfc3339_utc_ms_text(std::int64_t unix_ms);

// The same without the fraction: "1970-01-01T00:00:00Z".
Result<std::string> rfc3339_utc_seconds_text(std::int64_t unix_ms);

// The ISO date "YYYY-MM-DD" of the instant, shifted by a UTC offset for a
// local date (the offset comes from the caller; this layer knows no zones).
Result<std::string> iso_date_text(std::int64_t unix_ms, std::int32_t utc_offset_minutes = 0);

}  // namespace core
