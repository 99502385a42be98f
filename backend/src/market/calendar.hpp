#pragma once
// The exchange calendar: trading days (weekdays without the regular US exchange holidays) and the
// 9:30-16:00 US Eastern session.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv {

class Calendar {
public:
  static const Calendar &instance();

  // First and last days the market covers.
  static constexpr int kFirstYear = 2000;
  static constexpr int kLastYear = 2045;
  static constexpr int kSessionMinutes = 390;

  static bool is_holiday(int64_t day);
  static bool is_trading_day(int64_t day);
  // Session open (9:30 US Eastern) and close (16:00) of a day, ms since the epoch.
  static int64_t session_open_ms(int64_t day);
  static int64_t session_close_ms(int64_t day);

  size_t size() const { return days_.size(); }
  int64_t day_at(size_t idx) const { return days_[idx]; }
  // Index of the last trading day on or before `day`; -1 when before the first.
  long index_on_or_before(int64_t day) const;
  // Index of the trading day exactly `day`, or -1.
  long index_of(int64_t day) const;

private:
  Calendar();
  std::vector<int64_t> days_;
};

// Where the market stands at a moment: the latest session that has opened (or the last one
// before a closed day) and how many of its 390 minutes have passed.
struct MarketMoment {
  long session = -1; // calendar index
  int64_t session_day = 0;
  int minute = 0;    // 0..390; 390 = the session has closed
  bool open = false; // within 9:30-16:00 of a trading day
};
MarketMoment market_moment(int64_t now_ms);

} // namespace orv
