#pragma once
// The providers' answers in SQLite (provider_items, provider_daily), with the time each was
// fetched. Items are stored in this backend's own JSON form; a stored item that cannot be read
// back is skipped, never trusted.
#include "db/db.hpp"
#include "market/providers/provider.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace orv::providers {

struct CachedItem {
  std::string symbol;
  std::string kind; // a Kind's name, or "unknown"
  std::string provider;
  int64_t fetched_ms = 0;
  std::string body;
};

struct CacheContents {
  std::vector<CachedItem> items;
  std::unordered_map<std::string, std::vector<Bar>> daily; // oldest first
};

class ProviderCache {
public:
  explicit ProviderCache(db::Pool &pool) : pool_(pool) {}

  // Everything stored, with daily bars from `first_day` on.
  CacheContents load(int64_t first_day);
  void put(const std::string &symbol, const std::string &kind, const std::string &provider, int64_t fetched_ms,
           const std::string &body);
  void remove(const std::string &symbol, const std::string &kind);
  // Stores a symbol's daily bars and their item in one transaction: with `replace`, the stored bars
  // are replaced by these; otherwise these days are written over. Days before `first_day` go.
  void put_daily(const std::string &symbol, const std::string &provider, int64_t fetched_ms, const std::vector<Bar> &bars,
                 bool replace, int64_t first_day);

private:
  db::Pool &pool_;
};

// The stored form of each item, and back (nullopt for a body that cannot be read).
std::string encode_quote(const ProvidedQuote &q);
std::optional<ProvidedQuote> decode_quote(const std::string &body);
std::string encode_intraday(const std::vector<IntradayBar> &bars);
std::optional<std::vector<IntradayBar>> decode_intraday(const std::string &body);
std::string encode_profile(const CompanyProfile &p);
std::optional<CompanyProfile> decode_profile(const std::string &body);
std::string encode_metrics(const CompanyMetrics &m);
std::optional<CompanyMetrics> decode_metrics(const std::string &body);
std::string encode_news(const std::vector<ProvidedNews> &news);
std::optional<std::vector<ProvidedNews>> decode_news(const std::string &body);

} // namespace orv::providers
