#pragma once
// Civil dates, ISO-8601 text and US Eastern market hours.
#include <cstdint>
#include <optional>
#include <string>

namespace orv {

struct CivilDate {
  int year;
  unsigned month; // 1..12
  unsigned day;   // 1..31
};

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t days_from_civil(int y, unsigned m, unsigned d);
CivilDate civil_from_days(int64_t days);
// The same day of the month `months` months earlier, or that month's last day when it is shorter
// (31 March less one month is 28 or 29 February).
int64_t months_before(int64_t days, int months);
// 0 = Sunday .. 6 = Saturday.
int weekday(int64_t days);

// "YYYY-MM-DD".
std::string date_text(int64_t days);
// Parses "YYYY-MM-DD" (strict); nullopt when not a valid calendar date.
std::optional<int64_t> parse_date(const std::string &text);
// "YYYY-MM-DDTHH:MM:SS.mmmZ" for milliseconds since the epoch.
std::string iso_time(int64_t ms);

// Whether US Eastern time observes daylight saving on this date.
bool us_eastern_dst(int64_t days);
// Offset of US Eastern time from UTC in seconds (-14400 or -18000) on this date.
int us_eastern_offset_seconds(int64_t days);

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kMsPerMinute = 60'000;

} // namespace orv
