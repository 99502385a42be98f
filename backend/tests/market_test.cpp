// The simulated market and the candle import, without the HTTP layer.
#include "market/calendar.hpp"
#include "market/import.hpp"
#include "market/market.hpp"
#include "test_server.hpp"
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace orv;

namespace {

// Converts a civil date to the day number used by the calendar and market, which keeps the table
// rows short.
int64_t day(int y, unsigned m, unsigned d) { return days_from_civil(y, m, d); }

// `why` is printed with the date when a case fails.
struct HolidayCase {
  int64_t day;
  bool trading;
  const char *why;
};

class CalendarTable : public ::testing::TestWithParam<HolidayCase> {};

TEST_P(CalendarTable, KnowsTradingDays) {
  const auto &c = GetParam();
  EXPECT_EQ(Calendar::is_trading_day(c.day), c.trading) << date_text(c.day) << ": " << c.why;
}

// The cases cover a weekday, a weekend, holidays moved to a weekday, a Saturday holiday that is
// not moved back across a year end, and a holiday that only counts from a given year on.
INSTANTIATE_TEST_SUITE_P(
    Days, CalendarTable,
    ::testing::Values(HolidayCase{day(2026, 3, 4), true, "an ordinary Wednesday"},
                      HolidayCase{day(2026, 3, 7), false, "Saturday"},
                      HolidayCase{day(2026, 4, 3), false, "Good Friday 2026 (Easter is April 5)"},
                      HolidayCase{day(2026, 7, 3), false, "Independence Day on a Saturday is observed on Friday"},
                      HolidayCase{day(2026, 11, 26), false, "Thanksgiving, fourth Thursday of November"},
                      HolidayCase{day(2026, 11, 27), true, "the Friday after Thanksgiving trades"},
                      HolidayCase{day(2022, 1, 1), false, "New Year's Day on a Saturday"},
                      HolidayCase{day(2021, 12, 31), true, "a Saturday New Year is not moved back into the old year"},
                      HolidayCase{day(2023, 6, 19), false, "Juneteenth"},
                      HolidayCase{day(2021, 6, 18), true, "Juneteenth was not a market holiday before 2022"}));

// When the target month lacks the start's day, months_before takes that month's last day. For
// example, the 31st less one month gives the 28th of a common February and the 29th of a leap one.
TEST(CivilDates, MonthsBeforeKeepsTheDayOrTakesTheMonthsLast) {
  struct Case {
    int64_t from;
    int months;
    int64_t expected;
  };
  const Case cases[] = {
      {day(2026, 3, 15), 1, day(2026, 2, 15)},
      {day(2026, 3, 31), 1, day(2026, 2, 28)},
      {day(2024, 3, 31), 1, day(2024, 2, 29)},  // leap year
      {day(2026, 5, 31), 1, day(2026, 4, 30)},
      {day(2026, 1, 10), 1, day(2025, 12, 10)},
      {day(2026, 1, 31), 12, day(2025, 1, 31)},
      {day(2026, 1, 31), 13, day(2024, 12, 31)},
      {day(2026, 3, 31), 60, day(2021, 3, 31)},
      {day(2028, 2, 29), 12, day(2027, 2, 28)},
  };
  // The results are compared as date_text strings, so a failure prints readable dates rather than
  // day numbers.
  for (const auto &c : cases)
    EXPECT_EQ(date_text(months_before(c.from, c.months)), date_text(c.expected))
        << date_text(c.from) << " less " << c.months << " months";
}

TEST(MarketMoment, PlacesTheClockInTheSession) {
  // 12:00 US Eastern in winter time is 17:00 UTC: 150 minutes after the 9:30 open.
  MarketMoment m = market_moment(orvtest::kMarketOpenNoon);
  // With the clock at noon on a trading day, the session is open and minute counts from the open:
  // 12:00 less 9:30 is 150.
  EXPECT_TRUE(m.open);
  EXPECT_EQ(m.minute, 150);
  EXPECT_EQ(m.session_day, day(2026, 3, 4));
  // Before the bell the latest session is the previous day's, complete.
  m = market_moment(Calendar::session_open_ms(day(2026, 3, 4)) - 1);
  EXPECT_FALSE(m.open);
  EXPECT_EQ(m.session_day, day(2026, 3, 3));
  // A finished session reports kSessionMinutes as its minute, meaning the whole session has
  // elapsed.
  EXPECT_EQ(m.minute, Calendar::kSessionMinutes);
  // Summer time moves the open to 13:30 UTC.
  EXPECT_EQ(Calendar::session_open_ms(day(2026, 7, 1)) % kMsPerDay, (13 * 3600 + 30 * 60) * 1000);
  // On a Saturday the last session is Friday's.
  m = market_moment(day(2026, 3, 7) * kMsPerDay + 15 * 3600 * 1000);
  EXPECT_EQ(m.session_day, day(2026, 3, 6));
  EXPECT_FALSE(m.open);
}

// Every test gets the same seed, the built-in universe and a clock fixed at kMarketOpenNoon. `at`
// is derived from the same instant, so quotes and candles refer to one moment.
class MarketTest : public ::testing::Test {
protected:
  ManualClock clock{orvtest::kMarketOpenNoon};
  Market market{20250602, Universe::builtin(), clock};
  // The fixture dereferences find("AAPL") directly; the next test checks that the symbol is
  // present.
  const Instrument &aapl = *Universe::builtin().find("AAPL");
  MarketMoment at = market_moment(orvtest::kMarketOpenNoon);
};

TEST_F(MarketTest, TheUniverseHoldsTheWatchlistAndTheSectorFunds) {
  const char *required[] = {"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "META", "TSLA", "AVGO", "JPM", "GS",
                            "BAC",  "V",    "MA",   "WMT",   "COST", "KO",   "PEP",  "NFLX", "BRK.B", "XOM",
                            "CVX",  "JNJ",  "UNH",  "GE",    "AMD",  "SPY",  "QQQ",  "XLK",  "XLF",  "XLE",
                            "XLV",  "XLY",  "XLP",  "XLI",   "XLB",  "XLU",  "XLRE", "XLC"};
  for (const char *s : required) EXPECT_NE(Universe::builtin().find(s), nullptr) << s;
  // Besides the named symbols, the universe must hold at least 300 instruments.
  EXPECT_GE(Universe::builtin().all().size(), 300u);
}

// The seed alone decides the path: the same seed reproduces closes and volumes exactly, and
// another seed changes them.
TEST_F(MarketTest, SameSeedSameMarketOtherSeedOtherMarket) {
  Market again(20250602, Universe::builtin(), clock);
  Market other(7, Universe::builtin(), clock);
  const Candles a = market.candles(aapl, Timeframe::Y1, at);
  const Candles b = again.candles(aapl, Timeframe::Y1, at);
  const Candles c = other.candles(aapl, Timeframe::Y1, at);
  EXPECT_EQ(a.c, b.c);
  EXPECT_EQ(a.v, b.v);
  EXPECT_NE(a.c, c.c);
  // History does not depend on how far it was computed: a later clock keeps earlier closes.
  ManualClock later(orvtest::kMarketOpenNoon + 40 * kMsPerDay);
  Market m2(20250602, Universe::builtin(), later);
  const auto early = market.daily(aapl, day(2026, 1, 5), day(2026, 2, 27));
  const auto same = m2.daily(aapl, day(2026, 1, 5), day(2026, 2, 27));
  ASSERT_EQ(early.size(), same.size());
  for (size_t i = 0; i < early.size(); ++i) EXPECT_DOUBLE_EQ(early[i].c, same[i].c);
}

TEST_F(MarketTest, QuoteCandlesAndBarsAgree) {
  const Quote q = market.quote(aapl, at);
  const Candles d1 = market.candles(aapl, Timeframe::D1, at);
  const Candles m1 = market.candles(aapl, Timeframe::M1, at);
  ASSERT_FALSE(d1.c.empty());
  ASSERT_FALSE(m1.c.empty());
  // The running session: the last five-minute bar and the last daily bar end at the quote.
  EXPECT_DOUBLE_EQ(d1.c.back(), q.price);
  EXPECT_DOUBLE_EQ(m1.c.back(), q.price);
  // The second-to-last close of the 1M series is the previous session's close.
  EXPECT_DOUBLE_EQ(m1.c[m1.c.size() - 2], q.prev_close);
  // The 0.006 tolerance allows for change being rounded to cents.
  EXPECT_NEAR(q.change, q.price - q.prev_close, 0.006);
  EXPECT_EQ(d1.c.size(), 30u) << "150 minutes in five-minute bars";
  // Every bar's high and low enclose its open and close.
  for (const Candles *k : {&d1, &m1})
    for (size_t i = 0; i < k->c.size(); ++i) {
      EXPECT_GE(k->h[i], std::max(k->o[i], k->c[i]));
      EXPECT_LE(k->l[i], std::min(k->o[i], k->c[i]));
    }
  // A finished session's minute path starts at the open, ends at the close and touches both extremes.
  const auto bars = market.daily(aapl, day(2026, 3, 2), day(2026, 3, 3));
  ASSERT_EQ(bars.size(), 2u);
  const auto path = market.minute_path(aapl, bars[1]);
  EXPECT_DOUBLE_EQ(path.front(), bars[1].o);
  EXPECT_DOUBLE_EQ(path.back(), bars[1].c);
  EXPECT_DOUBLE_EQ(*std::max_element(path.begin(), path.end()), bars[1].h);
  EXPECT_DOUBLE_EQ(*std::min_element(path.begin(), path.end()), bars[1].l);
}

// Combines the MarketTest fixture with a timeframe name as the parameter.
class TimeframeTest : public MarketTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(TimeframeTest, GivesOrderedCompleteColumns) {
  const auto tf = parse_timeframe(GetParam());
  ASSERT_TRUE(tf);
  const Candles k = market.candles(aapl, *tf, at);
  ASSERT_FALSE(k.t.empty());
  // Every column must have exactly one value per timestamp.
  for (const auto *col : {&k.o, &k.h, &k.l, &k.c, &k.v}) EXPECT_EQ(col->size(), k.t.size());
  // Timestamps must increase strictly, with no duplicate or reordered bars.
  for (size_t i = 1; i < k.t.size(); ++i) ASSERT_LT(k.t[i - 1], k.t[i]);
  // Timestamps are in seconds and the clock in milliseconds, hence the factor 1000; no bar may
  // start after now.
  EXPECT_LE(k.t.back() * 1000, orvtest::kMarketOpenNoon);
  // Whatever the timeframe, the last close is the live quote.
  EXPECT_DOUBLE_EQ(k.c.back(), market.quote(aapl, at).price);
}

INSTANTIATE_TEST_SUITE_P(All, TimeframeTest,
                         ::testing::Values("1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "MAX"));

TEST_F(MarketTest, TimeframesCoverTheirSpans) {
  const int64_t now_s = orvtest::kMarketOpenNoon / 1000;
  // Measures the span, in days, from the first bar's timestamp back to the clock.
  auto span_days = [&](const char *tf) {
    const Candles k = market.candles(aapl, *parse_timeframe(tf), at);
    return static_cast<double>(now_s - k.t.front()) / 86400.0;
  };
  EXPECT_LT(span_days("1D"), 1);
  // Five sessions plus a weekend span about seven calendar days, so the tolerance is two days.
  EXPECT_NEAR(span_days("5D"), 7, 2); // five sessions across a weekend
  EXPECT_NEAR(span_days("1M"), 30, 4);
  EXPECT_NEAR(span_days("1Y"), 365, 5);
  EXPECT_NEAR(span_days("5Y"), 5 * 365, 10);
  EXPECT_GT(span_days("MAX"), 25 * 365);
  const Candles ytd = market.candles(aapl, Timeframe::YTD, at);
  // The first YTD bar must fall in the clock's own year.
  EXPECT_EQ(civil_from_days(ytd.t.front() / 86400).year, 2026);
  // The resolution strings show 5D uses 15-minute bars and MAX uses monthly bars.
  EXPECT_EQ(market.candles(aapl, Timeframe::D5, at).resolution, "15");
  EXPECT_EQ(market.candles(aapl, Timeframe::MAX, at).resolution, "M");
}

TEST_F(MarketTest, StocksMoveTogetherWithTheirMarket) {
  // The market factor makes large stocks correlate with the S&P 500 fund.
  const auto spy = market.daily(*Universe::builtin().find("SPY"), day(2025, 1, 1), day(2026, 3, 3));
  const auto jpm = market.daily(*Universe::builtin().find("JPM"), day(2025, 1, 1), day(2026, 3, 3));
  // Equal lengths are needed so the returns pair up day by day.
  ASSERT_EQ(spy.size(), jpm.size());
  std::vector<double> a, b;
  // Daily log returns are used, since raw prices trend and would inflate the correlation.
  for (size_t i = 1; i < spy.size(); ++i) {
    a.push_back(std::log(spy[i].c / spy[i - 1].c));
    b.push_back(std::log(jpm[i].c / jpm[i - 1].c));
  }
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i] / static_cast<double>(a.size());
    mb += b[i] / static_cast<double>(b.size());
  }
  double cov = 0, va = 0, vb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    cov += (a[i] - ma) * (b[i] - mb);
    va += (a[i] - ma) * (a[i] - ma);
    vb += (b[i] - mb) * (b[i] - mb);
  }
  // This is the Pearson correlation. The 1/n factors cancel in cov/sqrt(va*vb), so they are left
  // out.
  EXPECT_GT(cov / std::sqrt(va * vb), 0.4);
}

TEST_F(MarketTest, ImportedCandlesWinAndTheMarketContinuesFromThem) {
  std::vector<Bar> bars;
  const int64_t first = day(2026, 2, 2);
  double price = 100;
  // Only trading days get bars. The close rises by 1 each session from 101, with the open 0.5
  // below it and the high and low 1 above and below, so every bar is consistent and marked
  // imported.
  for (int64_t d = first; d <= day(2026, 2, 27); ++d) {
    if (!Calendar::is_trading_day(d)) continue;
    price += 1;
    bars.push_back({d, price - 0.5, price + 1, price - 1, price, 1e6, true});
  }
  market.set_imported("AAPL", bars);
  const auto got = market.daily(aapl, day(2026, 1, 1), day(2026, 3, 4));
  // Nothing simulated before the first imported day; imported days exactly as imported.
  ASSERT_GE(got.size(), bars.size());
  EXPECT_EQ(got.front().day, first);
  for (size_t i = 0; i < bars.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].c, bars[i].c);
    EXPECT_TRUE(got[i].imported);
  }
  // Later sessions continue from the last imported close (March 2, 3 and 4).
  ASSERT_EQ(got.size(), bars.size() + 3);
  // The first simulated open must lie within 5% of the last imported close, so there is no jump at
  // the seam.
  EXPECT_NEAR(got[bars.size()].o / bars.back().c, 1.0, 0.05);
  EXPECT_FALSE(got.back().imported);
  // After an import, generation() is no longer 0.
  EXPECT_GT(market.generation(), 0u);
  // A symbol outside the universe becomes known through its import.
  market.set_imported("ZZTEST", bars);
  auto z = market.instrument("ZZTEST");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->name, "ZZTEST");
  // An instrument known only through an import has no market cap.
  EXPECT_FALSE(market.market_cap_m(*z, 10).has_value());
}

struct CsvCase {
  const char *name;
  const char *text;
  const char *error; // substring of the error, or nullptr when the text is accepted
};

class CandleCsv : public ::testing::TestWithParam<CsvCase> {};

// Every accepted text describes the same two bars, so one set of checks covers all of them.
TEST_P(CandleCsv, AcceptsOrNamesTheFault) {
  std::istringstream in(GetParam().text);
  if (!GetParam().error) {
    const auto bars = parse_candle_csv(in);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].day, day(2024, 1, 2));
    EXPECT_DOUBLE_EQ(bars[1].c, 186.0);
    EXPECT_DOUBLE_EQ(bars[1].v, 1200);
    return;
  }
  // Only an ImportError whose message contains the expected substring passes; any other exception
  // escapes and fails the test.
  try {
    parse_candle_csv(in);
    FAIL() << "accepted: " << GetParam().name;
  } catch (const ImportError &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CandleCsv,
    ::testing::Values(
        CsvCase{"plain header", "date,open,high,low,close,volume\n2024-01-02,185,188,184,187,1000\n2024-01-03,187,188,185,186,1200\n", nullptr},
        CsvCase{"no header", "2024-01-02,185,188,184,187,1000\n2024-01-03,187,188,185,186,1200\n", nullptr},
        CsvCase{"other order and an extra column",
                "Date,Open,High,Low,Close,Adj Close,Volume\r\n2024-01-02,185,188,184,187,186.5,1000\r\n"
                "2024-01-03,187,188,185,186,185.5,1200\r\n",
                nullptr},
        // A wrong date would put the candle on the wrong day.
        CsvCase{"bad date", "2024-13-02,185,188,184,187,1000\n", "line 1: the date"},
        // Text where a price belongs must not become 0.
        CsvCase{"text price", "date,open,high,low,close,volume\n2024-01-02,abc,188,184,187,1000\n", "line 2: 'abc'"},
        // A high below the close is not a real candle.
        CsvCase{"inconsistent bar", "2024-01-02,185,186,184,187,1000\n", "high and low"},
        CsvCase{"negative price", "2024-01-02,-1,188,184,187,1000\n", "above 0"},
        // The same day twice is ambiguous.
        CsvCase{"duplicate day", "2024-01-02,185,188,184,187,1000\n2024-01-02,185,188,184,187,1000\n", "appears twice"},
        CsvCase{"missing column", "date,open,high,low,close\n", "must name the columns"},
        CsvCase{"empty", "\n\n", "no candles"}),
    [](const ::testing::TestParamInfo<CsvCase> &param_info) {
      // GoogleTest parameter names may hold only letters, digits and underscores, so "bad date"
      // becomes "bad_date".
      std::string n = param_info.param.name;
      for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

} // namespace
