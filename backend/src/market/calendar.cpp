/*
 * Builds the US stock market's trading-day calendar and maps a UTC moment onto its sessions, with
 * days counted as day numbers from days_from_civil. Holidays are computed by rule for each year,
 * and a day is a trading day when it is a weekday and not a holiday. The constructor lists every
 * trading day from kFirstYear through kLastYear in ascending order, which the binary searches rely
 * on. instance() builds that list once, and market_moment then finds the current or latest session
 * and the minute reached in it.
 */
#include "market/calendar.hpp"

#include "util/time.hpp"

#include <algorithm>
#include <stdexcept>

namespace orv {

namespace {
// Takes the month's first day, adds the distance forward to weekday wd, then adds whole weeks:
// January 2024 starts on a Monday (1), so its third Monday is 1 Jan + 0 + 14 = 15 Jan.
int64_t nth_weekday(int year, unsigned month, int wd, int n) {
  const int64_t first = days_from_civil(year, month, 1);
  return first + (wd - weekday(first) + 7) % 7 + 7 * (n - 1);
}
// Steps back from the month's last day to weekday wd: May 2024 ends on a Friday (5), so its last
// Monday is 31 May - 4 = 27 May.
int64_t last_weekday(int year, unsigned month, int wd) {
  const int64_t next = month == 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, month + 1, 1);
  const int64_t last = next - 1;
  return last - (weekday(last) - wd + 7) % 7;
}
// Saturday holidays move to Friday, Sunday holidays to Monday.
int64_t observed(int64_t day) {
  const int w = weekday(day);
  if (w == 6) return day - 1;
  if (w == 0) return day + 1;
  return day;
}
// Gregorian Easter Sunday in integer arithmetic; for 2024 it gives h = 4, l = 5 and m = 0, hence
// month 3 and day 31, which puts Good Friday on 29 March.
int64_t easter(int y) {
  const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25;
  const int g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7, m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
  return days_from_civil(y, static_cast<unsigned>(month), static_cast<unsigned>(day));
}
} // namespace

bool Calendar::is_holiday(int64_t day) {
  const CivilDate c = civil_from_days(day);
  const int y = c.year;
  // New Year's Day: a Saturday holiday is not moved back into the old year.
  const int64_t ny = days_from_civil(y, 1, 1);
  if (weekday(ny) != 6 && observed(ny) == day) return true;
  if (nth_weekday(y, 1, 1, 3) == day) return true;  // Martin Luther King Jr. Day
  if (nth_weekday(y, 2, 1, 3) == day) return true;  // Washington's Birthday
  if (easter(y) - 2 == day) return true;            // Good Friday
  if (last_weekday(y, 5, 1) == day) return true;    // Memorial Day
  // Juneteenth counts only from 2022 onward.
  if (y >= 2022 && observed(days_from_civil(y, 6, 19)) == day) return true; // Juneteenth
  if (observed(days_from_civil(y, 7, 4)) == day) return true;               // Independence Day
  if (nth_weekday(y, 9, 1, 1) == day) return true;  // Labor Day
  if (nth_weekday(y, 11, 4, 4) == day) return true; // Thanksgiving
  if (observed(days_from_civil(y, 12, 25)) == day) return true; // Christmas
  return false;
}

bool Calendar::is_trading_day(int64_t day) {
  const int w = weekday(day);
  return w != 0 && w != 6 && !is_holiday(day);
}

int64_t Calendar::session_open_ms(int64_t day) {
  // Local wall-clock 9:30 minus that day's Eastern offset gives UTC; with an offset of -18000 s,
  // the open is at 14:30 UTC.
  return (day * 86400 + 9 * 3600 + 30 * 60 - us_eastern_offset_seconds(day)) * 1000;
}
int64_t Calendar::session_close_ms(int64_t day) {
  return (day * 86400 + 16 * 3600 - us_eastern_offset_seconds(day)) * 1000;
}

Calendar::Calendar() {
  const int64_t first = days_from_civil(kFirstYear, 1, 1);
  const int64_t last = days_from_civil(kLastYear, 12, 31);
  // Days are appended in ascending order, which upper_bound and lower_bound below require.
  for (int64_t d = first; d <= last; ++d)
    if (is_trading_day(d)) days_.push_back(d);
}

const Calendar &Calendar::instance() {
  // A function-local static is built once, on first use, and its initialisation is thread-safe.
  static const Calendar c;
  return c;
}

long Calendar::index_on_or_before(int64_t day) const {
  // upper_bound minus one gives the last trading day not after day, so a weekend maps to the
  // latest trading day before it, and a day before the first listed one gives -1.
  auto it = std::upper_bound(days_.begin(), days_.end(), day);
  return static_cast<long>(it - days_.begin()) - 1;
}

long Calendar::index_of(int64_t day) const {
  auto it = std::lower_bound(days_.begin(), days_.end(), day);
  // Gives -1 for any day that is not a listed trading day, weekends and holidays included.
  return (it != days_.end() && *it == day) ? static_cast<long>(it - days_.begin()) : -1;
}

MarketMoment market_moment(int64_t now_ms) {
  const Calendar &cal = Calendar::instance();
  // The US Eastern calendar date of the moment.
  int64_t utc_day = now_ms / kMsPerDay;
  // The offset is taken for the UTC day and added to move the moment to Eastern wall time before
  // dividing into days.
  const int64_t local_day = (now_ms + static_cast<int64_t>(us_eastern_offset_seconds(utc_day)) * 1000) / kMsPerDay;
  MarketMoment m;
  long idx = cal.index_on_or_before(local_day);
  if (idx < 0) throw std::out_of_range("the clock is before the market's first day");
  if (cal.day_at(static_cast<size_t>(idx)) == local_day) {
    const int64_t open = Calendar::session_open_ms(local_day);
    const int64_t close = Calendar::session_close_ms(local_day);
    if (now_ms < open) {
      idx -= 1; // before the bell: the previous session is the latest
      if (idx < 0) throw std::out_of_range("the clock is before the market's first session");
      m.minute = Calendar::kSessionMinutes;
    } else if (now_ms >= close) {
      m.minute = Calendar::kSessionMinutes;
    } else {
      // Whole minutes since the open: 10:15:40 local time gives minute 45.
      m.minute = static_cast<int>((now_ms - open) / kMsPerMinute);
      m.open = true;
    }
  } else {
    // A weekend or holiday: idx already points to the latest earlier trading day, whose session is
    // complete.
    m.minute = Calendar::kSessionMinutes;
  }
  // The last listed trading day is refused too, so a later session always exists in the calendar
  // after the one returned.
  if (static_cast<size_t>(idx) + 1 >= cal.size()) throw std::out_of_range("the clock is past the market's last day");
  m.session = idx;
  m.session_day = cal.day_at(static_cast<size_t>(idx));
  return m;
}

} // namespace orv
