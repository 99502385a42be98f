#pragma once
// The keyless daily-data provider: daily OHLCV as CSV over HTTPS, one symbol per request, in the
// form of the free daily download that Stooq offers (GET <base>?s=aapl.us&i=d&d1=YYYYMMDD&d2=YYYYMMDD
// answers "Date,Open,High,Low,Close,Volume" rows oldest first, or "No data" for a symbol it does not
// know). It serves daily bars; the market takes the last close as the quote.
#include "market/providers/http_fetch.hpp"
#include "market/providers/provider.hpp"
#include "market/providers/settings.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace orv::providers {

// Reads the whole answer: an HTML page, a missing header column, a row with a missing, empty or
// non-numeric field (a truncated answer ends in one), a price not above zero, a low above the
// high, or a day not after the one before is a BadAnswer naming the line; "No data" is NotFound;
// the provider's daily-limit message is RateLimited. Highs and lows that do not enclose the open
// and close are widened to do so.
Fetched<std::vector<Bar>> parse_daily_csv(std::string_view body);

// The provider's symbol for a market symbol: lower case, "." as "-", with the ".us" market suffix.
std::string daily_csv_symbol(const std::string &symbol);

class DailyCsvProvider final : public MarketDataProvider {
public:
  DailyCsvProvider(DailyCsvSettings settings, std::shared_ptr<HttpFetcher> http);
  const std::string &name() const override { return settings_.name; }
  bool serves(Kind kind) const override { return kind == Kind::Daily; }
  double requests_per_minute() const override { return settings_.requests_per_minute; }
  Fetched<std::vector<Bar>> daily(const std::string &symbol, int64_t from_day, int64_t to_day) override;

private:
  DailyCsvSettings settings_;
  std::shared_ptr<HttpFetcher> http_;
};

} // namespace orv::providers
