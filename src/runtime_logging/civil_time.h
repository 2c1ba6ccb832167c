#pragma once

#include <cstdint>
#include <string>

// Calendar date-times for log time stamps: proleptic Gregorian, any year.
namespace velquist_lib::runtime_logging {

struct CivilDateTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;

  bool operator==(const CivilDateTime&) const = default;
  auto operator<=>(const CivilDateTime&) const = default;
};

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
bool is_valid_civil_date(std::int64_t year, unsigned month, unsigned day);

// The date-time of a millisecond count since 1970-01-01 00:00 of some clock
// (floor division: milliseconds are truncated toward the past).
CivilDateTime civil_from_epoch_ms(std::int64_t epoch_ms);
// Milliseconds since 1970-01-01 00:00 of the same clock.
std::int64_t epoch_ms_from_civil(const CivilDateTime& value);

// Local date-time of an instant (Unix ms); UTC when the local offset is unknown.
CivilDateTime local_date_time_at(std::int64_t unix_ms);

// "YYYY-MM-DD HH:MM:SS.mmm", every field zero-padded.
std::string format_log_timestamp(const CivilDateTime& value);
// "HH:MM:SS.mmm".
std::string format_console_timestamp(const CivilDateTime& value);

}  // namespace velquist_lib::runtime_logging
