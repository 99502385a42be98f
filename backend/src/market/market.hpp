#pragma once
// The simulated market: a deterministic factor model over the universe (market, sector, bond and
// gold factors plus each company's own moves and occasional jumps), seeded per symbol and day.
// Prices are anchored at each instrument's reference price on the reference date, so the same
// seed gives the same history on every run and every machine. Daily candles imported from CSV
// replace the simulation for their days; later days continue from the last imported close.
// Data from an outside provider (market/providers/) replaces the simulation of its symbol: see
// set_provided().
#include "market/calendar.hpp"
#include "market/provided.hpp"
#include "market/universe.hpp"
#include "util/clock.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv {

struct Bar {
  int64_t day = 0; // days since the epoch
  double o = 0, h = 0, l = 0, c = 0, v = 0;
  bool imported = false;
};

struct Quote {
  double price = 0;
  double prev_close = 0;
  double change = 0;
  double percent_change = 0;
  double open = 0, high = 0, low = 0, volume = 0;
  int64_t timestamp_ms = 0;
  int64_t session_day = 0;
  bool market_open = false;
  bool imported = false;
  std::optional<double> market_cap_m;
  // The outside provider the figures came from (empty: the simulation or an import), and whether
  // they are older than that provider's refresh interval.
  std::string provider;
  bool stale = false;
  int64_t fetched_ms = 0;
};

enum class Timeframe { D1, D5, M1, M3, M6, YTD, Y1, Y5, MAX };
std::optional<Timeframe> parse_timeframe(std::string_view text);
const char *timeframe_name(Timeframe tf);

struct Candles {
  std::vector<int64_t> t; // seconds since the epoch, bar start
  std::vector<double> o, h, l, c, v;
  std::string resolution; // "5", "15", "D", "W", "M"
  bool imported = false;
  std::string provider; // as for Quote
  bool stale = false;
  int64_t fetched_ms = 0;
};

// The model behind one instrument.
struct InstrumentModel {
  uint64_t key = 0;
  int sector = 0;          // factor index, see market.cpp
  double beta = 1;         // loading on the market factor
  double sector_loading = 1;
  double bond_loading = 0, gold_loading = 0;
  double idio_sigma = 0.015; // daily
  double jump_probability = 0.01;
  double drift = 0.0003;     // daily log drift
  double sigma = 0.02;       // total daily volatility
  double dollar_volume = 1e8; // average daily traded value, USD
  double ref_price = 100;
};

class Market {
public:
  Market(uint64_t seed, const Universe &universe, const Clock &clock);
  ~Market();
  Market(const Market &) = delete;
  Market &operator=(const Market &) = delete;

  uint64_t seed() const { return seed_; }
  const Clock &clock() const { return clock_; }

  // Universe instruments plus symbols that exist only through imported candles.
  std::shared_ptr<const Instrument> instrument(std::string_view symbol) const;
  std::vector<std::shared_ptr<const Instrument>> instruments() const;
  const InstrumentModel &model(const Instrument &in);

  // Daily bars with days in [from_day, to_day], oldest first (complete sessions).
  std::vector<Bar> daily(const Instrument &in, int64_t from_day, int64_t to_day);
  // Daily bars from `from_day` up to the moment's session; a session still running is cut at the
  // moment's minute (its close is the current price).
  std::vector<Bar> daily_at(const Instrument &in, int64_t from_day, const MarketMoment &at);
  // The 391 one-minute prices of a session: [0] is the open, [390] the close; every price lies
  // within the bar's low and high, and both are touched.
  std::vector<double> minute_path(const Instrument &in, const Bar &bar) const;
  // Volume traded in each of the 390 minutes (sums to the bar's volume).
  std::vector<double> minute_volume(const Instrument &in, const Bar &bar) const;

  Quote quote(const Instrument &in, const MarketMoment &at);
  Candles candles(const Instrument &in, Timeframe tf, const MarketMoment &at);
  // Market capitalisation in millions of USD at a price, when the share count is known.
  std::optional<double> market_cap_m(const Instrument &in, double price) const;

  // Imported candles (all of a symbol's, sorted by day); replaces earlier ones.
  void set_imported(const std::string &symbol, std::vector<Bar> bars);
  bool has_imported(const std::string &symbol) const;
  uint64_t generation() const { return generation_.load(); }

  // Replaces what outside providers said about a symbol ("" for market-wide data such as general
  // news). For a symbol without imported candles, provided daily bars and a provided quote take the
  // place of the simulation: there is no simulated history before the first provided day and none
  // after the last, and a live quote newer than the last bar forms the current session's bar. With
  // a quote but no bars the simulated history is scaled to end at the quote's previous close. A
  // symbol outside the universe becomes known (named `name`, or its symbol); one marked `unknown`
  // is left out of instruments() and instrument() does not find it.
  void set_provided(const std::string &symbol, std::shared_ptr<const ProvidedData> data, const std::string &name = {},
                    const std::string &sector = {});
  std::shared_ptr<const ProvidedData> provided(std::string_view symbol) const;

  // Shared factor returns (daily log returns) for a calendar index.
  double market_factor(long idx) const { return market_f_[static_cast<size_t>(idx)]; }
  // The bond factor (daily log return of long Treasuries, before their own noise).
  double bond_factor(long idx) const;

private:
  struct Series;
  Series &series(const Instrument &in);
  double sim_close(Series &s, long idx);
  Bar sim_bar(Series &s, long idx);
  double daily_return(const Series &s, long idx) const;
  void ensure(Series &s, long lo, long hi) const;

  uint64_t seed_;
  const Universe &universe_;
  const Clock &clock_;
  long anchor_ = 0;
  std::vector<double> market_f_;
  std::vector<std::vector<double>> sector_f_;

  mutable std::shared_mutex series_mutex_;
  std::unordered_map<std::string, std::unique_ptr<Series>> series_;

  mutable std::shared_mutex import_mutex_;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<Bar>>> imported_;
  std::unordered_map<std::string, std::shared_ptr<const Instrument>> extra_;
  std::unordered_map<std::string, std::shared_ptr<const Instrument>> known_;
  std::unordered_map<std::string, std::shared_ptr<const ProvidedData>> provided_;
  std::atomic<uint64_t> generation_{0};

  std::vector<Bar> provided_daily(const Instrument &in, const ProvidedData &p, int64_t from_day, int64_t to_day);
  // The symbol's provided data when it has prices and no imported candles (which win).
  std::shared_ptr<const ProvidedData> provided_prices(const Instrument &in) const;
  Quote provided_quote(const Instrument &in, const ProvidedData &p, const MarketMoment &at);
};

double round_price(double p);

} // namespace orv
