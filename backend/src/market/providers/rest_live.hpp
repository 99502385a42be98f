#pragma once
// The keyed real-time provider, of the common REST shape that Finnhub offers under <base>
// (https://finnhub.io/api/v1), with the API key in the "X-Finnhub-Token" request header (never in
// the address, so that it cannot leak through a logged or echoed URL):
//   GET /quote?symbol=AAPL                          {c, d, dp, h, l, o, pc, t}; all zero when unknown
//   GET /stock/candle?symbol=&resolution=&from=&to= {s: "ok", t, o, h, l, c, v} or {s: "no_data"}
//   GET /stock/profile2?symbol=                     {name, ticker, exchange, finnhubIndustry, ...}; {} when unknown
//   GET /stock/metric?symbol=&metric=all            {metric: {peTTM, epsTTM, beta, 52WeekHigh, ...}}
//   GET /company-news?symbol=&from=&to=             [{id, datetime, headline, summary, source, url, image}]
//   GET /news?category=general                      the same items, market-wide
#include "market/providers/http_fetch.hpp"
#include "market/providers/provider.hpp"
#include "market/providers/settings.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace orv::providers {

// Readers of the provider's answers (whole or not at all; see each provider's notes in the README).
Fetched<ProvidedQuote> parse_rest_quote(std::string_view body);
// Bars with their start in seconds as the provider gives it ("no_data" is an empty list).
Fetched<std::vector<IntradayBar>> parse_rest_candles(std::string_view body);
Fetched<CompanyProfile> parse_rest_profile(std::string_view body);
Fetched<CompanyMetrics> parse_rest_metrics(std::string_view body);
Fetched<std::vector<ProvidedNews>> parse_rest_news(std::string_view body);

class RestLiveProvider final : public MarketDataProvider {
public:
  RestLiveProvider(RestLiveSettings settings, std::shared_ptr<HttpFetcher> http);
  const std::string &name() const override { return settings_.name; }
  bool serves(Kind) const override { return true; }
  double requests_per_minute() const override { return settings_.requests_per_minute; }

  Fetched<ProvidedQuote> quote(const std::string &symbol) override;
  Fetched<std::vector<Bar>> daily(const std::string &symbol, int64_t from_day, int64_t to_day) override;
  Fetched<std::vector<IntradayBar>> intraday(const std::string &symbol, int minutes, int64_t from_s, int64_t to_s) override;
  Fetched<CompanyProfile> profile(const std::string &symbol) override;
  Fetched<CompanyMetrics> metrics(const std::string &symbol) override;
  Fetched<std::vector<ProvidedNews>> news(const std::string &symbol, int64_t from_day, int64_t to_day) override;

private:
  // GETs base + path; the failure for anything but a readable 200.
  std::optional<Failure> get(const std::string &path, std::string &body);
  RestLiveSettings settings_;
  std::shared_ptr<HttpFetcher> http_;
};

} // namespace orv::providers
