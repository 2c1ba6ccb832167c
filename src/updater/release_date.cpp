#include "src/updater/release_date.h"

#include <array>

namespace velquist_lib::updater {

namespace {

// The number at [at, at + digits), or -1 when any of it is not a digit.
int number_at(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int days_in_month(int year, int month) {
  constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool is_at(std::string_view text, std::size_t at, char expected) {
  return at < text.size() && text[at] == expected;
}

}  // namespace

core::Result<std::string> rfc3339_release_date(std::string_view text) {
  const auto refuse = [&] {
    return core::fail("update manifest pub_date is not an RFC 3339 time: " + std::string(text));
  };
  const int year = number_at(text, 0, 4);
  const int month = number_at(text, 5, 2);
  const int day = number_at(text, 8, 2);
  const int hour = number_at(text, 11, 2);
  const int minute = number_at(text, 14, 2);
  const int second = number_at(text, 17, 2);
  if (year < 0 || !is_at(text, 4, '-') || month < 1 || month > 12 || !is_at(text, 7, '-') ||
      day < 1 || day > days_in_month(year, month) ||
      !(is_at(text, 10, 'T') || is_at(text, 10, 't')) || hour < 0 || hour > 23 ||
      !is_at(text, 13, ':') || minute < 0 || minute > 59 || !is_at(text, 16, ':') || second < 0 ||
      second > 60) {
    return refuse();
  }
  std::string date(text.substr(0, 19));
  date[10] = 'T';
  std::size_t at = 19;
  if (is_at(text, at, '.')) {
    std::size_t end = at + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at + 1) return refuse();
    date += text.substr(at, end - at);
    at = end;
  }
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") return date + "Z";
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return refuse();
  const int offset_hours = number_at(zone, 1, 2);
  const int offset_minutes = number_at(zone, 4, 2);
  if (offset_hours < 0 || offset_hours > 23 || offset_minutes < 0 || offset_minutes > 59)
    return refuse();
  if (offset_hours == 0 && offset_minutes == 0) return date + "Z";
  return date + std::string(zone);
}

}  // namespace velquist_lib::updater
