#pragma once
// The settings of the market-data providers and their feed (see the backend README for the
// environment variables that fill them). Without providers the market is the simulation alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::providers {

struct DailyCsvSettings {
  std::string name = "stooq";
  std::string base_url = "https://stooq.com/q/d/l/";
  std::string key; // sent as the `apikey` query parameter when set
  double requests_per_minute = 20;
};

struct RestLiveSettings {
  std::string name = "finnhub";
  std::string base_url = "https://finnhub.io/api/v1";
  std::string key;
  double requests_per_minute = 50;
};

struct FeedSettings {
  // Symbols the provider does not know are served by the simulation instead of "not found".
  bool simulate_unknown = false;
  int64_t quote_refresh_ms = 60'000;
  int64_t daily_refresh_ms = 4 * 3'600'000;
  int64_t news_refresh_ms = 15 * 60'000;
  int64_t info_refresh_ms = 24 * 3'600'000; // profiles, key figures, and how long "unknown" holds
  int64_t wait_ms = 3000;                   // how long a request waits for a provider's answer
  int history_years = 10;                   // daily bars kept
  bool walk_universe = true;                // refresh every listed symbol in the background
  std::vector<std::string> watched;         // refreshed first (the ticker's watchlist)
  std::vector<std::string> secrets;         // texts never to log (the server adds the providers' keys)
  size_t workers = 2;
};

struct MarketDataSettings {
  // The providers to ask, in order ("finnhub", "stooq"); empty: the simulated market only.
  std::vector<std::string> providers;
  RestLiveSettings live;
  DailyCsvSettings daily;
  FeedSettings feed;
  int64_t timeout_ms = 10000;      // a whole provider request
  std::string ca_file;             // PEM bundle to trust instead of the system's (empty: the system's)
  size_t max_answer_bytes = 8u << 20;
};

} // namespace orv::providers
