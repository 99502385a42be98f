#pragma once
// What an outside market-data provider said about one symbol, as the market serves it: prices
// (a live quote, daily and intraday bars) and company facts (profile, key figures, news). Each
// part names the provider it came from and when it was fetched, so that answers can say where
// their figures come from and whether they are older than the provider's refresh interval.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct Bar;

// Where a part came from: the provider's name (as records show it in `provider`), when it was
// fetched (ms since the epoch) and for how long it counts as fresh.
struct Provenance {
  std::string provider;
  int64_t fetched_ms = 0;
  int64_t fresh_ms = 0;
  // Quotes and candles stop ageing once the session they describe has closed: one fetched after
  // the close stays fresh until the next session opens.
  bool follows_sessions = false;
  bool stale(int64_t now_ms) const;
};

struct ProvidedQuote {
  double price = 0;
  double prev_close = 0;
  double open = 0, high = 0, low = 0;
  int64_t time_ms = 0; // time of the last trade
};

struct IntradayBar {
  int64_t t = 0; // bar start, seconds since the epoch
  double o = 0, h = 0, l = 0, c = 0, v = 0;
};

struct CompanyProfile {
  std::string name, exchange, industry, country, currency, weburl, logo, ipo;
  std::optional<double> market_cap_m;  // millions of the profile's currency
  std::optional<double> shares_m;      // shares outstanding, millions
};

struct ProvidedNews {
  std::string id, title, summary, source, url, image;
  int64_t published_ms = 0;
};

// Key figures by name (the provider's own names, e.g. "peTTM", "52WeekHigh").
using CompanyMetrics = std::map<std::string, double>;

template <typename T> struct ProvidedPart {
  Provenance from;
  std::shared_ptr<const T> value;
};

struct ProvidedData {
  // The provider said it does not know the symbol (and the simulation is not to stand in for it).
  bool unknown = false;
  std::optional<ProvidedPart<ProvidedQuote>> quote;
  std::optional<ProvidedPart<std::vector<Bar>>> daily; // oldest first, distinct days
  std::map<int, ProvidedPart<std::vector<IntradayBar>>> intraday; // by bar length in minutes
  std::optional<ProvidedPart<CompanyProfile>> profile;
  std::optional<ProvidedPart<CompanyMetrics>> metrics;
  std::optional<ProvidedPart<std::vector<ProvidedNews>>> news; // newest first

  bool has_prices() const { return quote || (daily && daily->value && !daily->value->empty()); }
};

// The US Eastern calendar day of a moment (days since the epoch).
int64_t eastern_day(int64_t ms);

} // namespace orv
