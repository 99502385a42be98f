#pragma once
// Everything the screens read about the market besides prices, derived from the simulated
// market so that it agrees with it: company figures, news about the moves that happened,
// insider filings, institutional trades, bond yields and exchange rates. Company figures and
// news that an outside provider gave for a symbol (Market::provided) take the simulation's place.
#include "market/market.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orv {

using json = nlohmann::json;

struct NewsItem {
  std::string id;
  std::string symbol; // empty for market-wide items
  std::string title;
  std::string summary;
  std::string source; // display name, e.g. "Yahoo Finance"
  std::string url;
  std::string image;                  // picture address, when the source gives one
  std::string provider = "simulated"; // the source's name
  int64_t published_ms = 0;
  json to_json() const;
};

struct InsiderTrade {
  std::string id;
  std::string symbol;
  std::string company;
  std::string insider_name;
  std::string insider_title;
  std::string type; // "BUY", "SELL", "OPTION_EXERCISE", "GIFT"
  std::string code; // Form 4 transaction code: P, S, M, G
  double shares = 0;
  double price = 0;
  double value = 0;
  double holdings_after = 0;
  int64_t transaction_day = 0;
  int64_t filing_ms = 0;
  std::string filing_url;
};

struct WhaleTransaction {
  std::string id;
  std::string symbol;
  std::string entity;
  std::string position;
  std::string type; // "BUY" or "SELL" (institutions); insider types for insiders
  double shares = 0;
  double price = 0;
  double value = 0;
  int64_t filing_ms = 0;
  std::string source_url;
  bool insider = false;
  json to_json() const;
};

class Content {
public:
  explicit Content(Market &market) : market_(market) {}

  // The stock record of the stock list, single lookups and search.
  json stock_record(const Instrument &in, const Quote &q) const;
  json fundamentals(const Instrument &in, const MarketMoment &at);

  // News published up to `now`, newest first.
  std::vector<NewsItem> company_news(const Instrument &in, const MarketMoment &at, int sessions = 20);
  std::vector<NewsItem> general_news(const MarketMoment &at);

  // Insider filings of one company with transaction days in [from_day, ...], filed by now.
  std::vector<InsiderTrade> insider_trades(const Instrument &in, int64_t from_day, const MarketMoment &at);
  // Institutional and large insider transactions of the last `days` calendar days, newest first.
  std::vector<WhaleTransaction> whale_transactions(const MarketMoment &at, int days);
  json whale_stats(const MarketMoment &at);

  json macro(const MarketMoment &at);
  json fx(const MarketMoment &at);

  // Institutions the whale tracker follows, with their assets under management in USD.
  struct Institution {
    const char *name;
    const char *kind;
    double aum;
  };
  static const std::vector<Institution> &institutions();

private:
  json provided_fundamentals(const Instrument &in, const MarketMoment &at, const ProvidedData &p);
  std::vector<InsiderTrade> insider_trades_on(const Instrument &in, const Bar &bar, const MarketMoment &at);
  std::string insider_name(const Instrument &in, int slot) const;
  Market &market_;
};

std::string news_url(const std::string &source_key, const std::string &symbol);
std::string edgar_url(const std::string &symbol, const std::string &form);

} // namespace orv
