/*
 * Converts between day counts since the Unix epoch and proleptic Gregorian dates. On that it
 * builds the weekday, month arithmetic, strict date parsing, ISO timestamps and the US Eastern
 * daylight-saving rule. Every function works on whole days as int64_t, negative before the epoch.
 * iso_time alone takes milliseconds and splits them into a day and a time of day.
 */
#include "util/time.hpp"

#include <algorithm>
#include <cstdio>

namespace orv {

// Howard Hinnant's civil calendar algorithms.
int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of the year, so January and February
  // belong to the previous year here.
  y -= m <= 2 ? 1 : 0;
  // Floor division into 400-year eras, which repeat exactly; the y - 399 term rounds negative
  // years down instead of toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The final subtraction shifts the count so that the epoch day comes out as 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719468;
  // Floor division again, so days before an era's start land in the previous era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Months 1 and 2 were counted in the March-based year, so they move to the next civil year.
  return CivilDate{static_cast<int>(y + (m <= 2 ? 1 : 0)), m, d};
}

int weekday(int64_t days) {
  // Day 0 is weekday 4, a Thursday, hence the +4; the correction keeps days before the epoch in
  // 0..6.
  const int64_t w = (days + 4) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

std::string date_text(int64_t days) {
  const CivilDate c = civil_from_days(days);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year, c.month, c.day);
  return buf;
}

int64_t months_before(int64_t days, int months) {
  const CivilDate c = civil_from_days(days);
  int y = c.year;
  // Example: January less one month gives m = 0, so the year drops by one and m wraps to 12.
  // January less 13 months gives m = -12, which moves two years back to December.
  int m = static_cast<int>(c.month) - months;
  y += (m <= 0) ? (m / 12) - 1 : 0;
  m = ((m - 1) % 12 + 12) % 12 + 1;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned last = kDays[m - 1];
  // The clamp uses the leap rule of the target year, not of the starting date.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) last = 29;
  return days_from_civil(y, static_cast<unsigned>(m), std::min(c.day, last));
}

std::optional<int64_t> parse_date(const std::string &text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Only digits reach stoi, so it cannot throw on these slices.
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const int y = std::stoi(text.substr(0, 4));
  const auto m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  const auto d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const int64_t days = days_from_civil(y, m, d);
  const CivilDate back = civil_from_days(days);
  // The round trip rejects days that the month lacks: February 30 converts to a day in March and
  // fails the comparison.
  if (back.year != y || back.month != m || back.day != d) return std::nullopt;
  return days;
}

std::string iso_time(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t rem = ms % kMsPerDay;
  // Division truncates toward zero, so a negative ms is moved to the previous day: -1 becomes the
  // day before the epoch at 23:59:59.999.
  if (rem < 0) {
    rem += kMsPerDay;
    days -= 1;
  }
  const CivilDate c = civil_from_days(days);
  const auto h = static_cast<int>(rem / 3'600'000);
  const auto mi = static_cast<int>(rem / 60'000 % 60);
  const auto s = static_cast<int>(rem / 1000 % 60);
  const auto milli = static_cast<int>(rem % 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", c.year, c.month, c.day, h,
                mi, s, milli);
  return buf;
}

namespace {
// The n-th (1-based) given weekday of a month, as days since the epoch.
int64_t nth_weekday(int year, unsigned month, int wd, int n) {
  const int64_t first = days_from_civil(year, month, 1);
  // Example: in a month whose 1st is a Friday (weekday 5), wd 0 gives offset 2, so the first
  // Sunday is the 3rd and n = 2 gives the 10th.
  const int offset = (wd - weekday(first) + 7) % 7;
  return first + offset + 7 * (n - 1);
}
} // namespace

bool us_eastern_dst(int64_t days) {
  const int year = civil_from_days(days).year;
  int64_t start;
  int64_t end;
  // The year of the given day picks which pair of rule days applies.
  if (year >= 2007) {
    start = nth_weekday(year, 3, 0, 2); // second Sunday of March
    end = nth_weekday(year, 11, 0, 1);  // first Sunday of November
  } else {
    start = nth_weekday(year, 4, 0, 1); // first Sunday of April
    // last Sunday of October
    const int64_t nov1 = days_from_civil(year, 11, 1);
    // nov1 - 1 is 31 October; stepping back by its weekday lands on the Sunday at or before it.
    end = nov1 - 1 - weekday(nov1 - 1);
  }
  // Whole days only: the starting Sunday counts as daylight time and the ending Sunday as standard
  // time, with no hour of the switch.
  return days >= start && days < end;
}

int us_eastern_offset_seconds(int64_t days) { return us_eastern_dst(days) ? -4 * 3600 : -5 * 3600; }

} // namespace orv
