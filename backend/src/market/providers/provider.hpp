#pragma once
// The market-data provider interface: one outside source of quotes, daily and intraday bars,
// company profiles and key figures, and news. Each implementation turns the source's answers
// into the market's own records and says plainly why an answer could not be used; the feed
// (feed.hpp) decides when to ask, caches what comes back and serves it through the market.
#include "market/market.hpp"
#include "market/provided.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::providers {

// What the feed can ask a provider for.
enum class Kind { Quote, Daily, Intraday5, Intraday15, Profile, Metrics, News, GeneralNews };
constexpr Kind kAllKinds[] = {Kind::Quote,   Kind::Daily,   Kind::Intraday5, Kind::Intraday15,
                              Kind::Profile, Kind::Metrics, Kind::News,      Kind::GeneralNews};
// "quote", "daily", "intraday5", ... (the cache's names).
const char *kind_name(Kind kind);
std::optional<Kind> kind_from_name(std::string_view name);

enum class Problem {
  NotFound,    // the provider does not know the symbol
  RateLimited, // 429 or the provider's own "too many requests" answer
  Unavailable, // no answer, a timeout, a 5xx
  Refused,     // 401 or 403: the key is wrong or the plan does not include this data
  BadAnswer,   // an answer that cannot be read: HTML, truncated, missing fields, out of order
};
const char *problem_name(Problem p);

struct Failure {
  Problem problem = Problem::BadAnswer;
  std::string detail;         // one line for the log
  int64_t retry_after_s = 0;  // when the provider said how long to wait
};

template <typename T> struct Fetched {
  std::optional<T> value;
  Failure failure;
  bool ok() const { return value.has_value(); }
  static Fetched success(T v) { return {std::move(v), {}}; }
  static Fetched fail(Problem p, std::string detail, int64_t retry_after_s = 0) {
    return {std::nullopt, {p, std::move(detail), retry_after_s}};
  }
  static Fetched fail(Failure f) { return {std::nullopt, std::move(f)}; }
};

class MarketDataProvider {
public:
  virtual ~MarketDataProvider() = default;
  // The source's name, as records carry it in `provider`.
  virtual const std::string &name() const = 0;
  virtual bool serves(Kind kind) const = 0;
  // Requests the provider may take per minute (its token bucket's rate).
  virtual double requests_per_minute() const = 0;

  // Each of these is asked only for kinds the provider serves; the default answers say so.
  virtual Fetched<ProvidedQuote> quote(const std::string &symbol);
  // Daily bars with days in [from_day, to_day], oldest first.
  virtual Fetched<std::vector<Bar>> daily(const std::string &symbol, int64_t from_day, int64_t to_day);
  // Bars of `minutes` minutes starting in [from_s, to_s] (seconds since the epoch).
  virtual Fetched<std::vector<IntradayBar>> intraday(const std::string &symbol, int minutes, int64_t from_s, int64_t to_s);
  virtual Fetched<CompanyProfile> profile(const std::string &symbol);
  virtual Fetched<CompanyMetrics> metrics(const std::string &symbol);
  // Company news published on days [from_day, to_day] (an empty symbol: market-wide news).
  virtual Fetched<std::vector<ProvidedNews>> news(const std::string &symbol, int64_t from_day, int64_t to_day);
};

// The failure for an HTTP answer that is not 200 (nullopt for 200), named for the log.
struct HttpAnswer;
struct HttpResult;
std::optional<Failure> failure_of(const HttpResult &result);

// Whether a body is an HTML page (an error or sign-in page instead of data).
bool looks_like_html(std::string_view body);

} // namespace orv::providers
