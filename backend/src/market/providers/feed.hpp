#pragma once
// The market-data feed: asks the configured providers for what the market needs, keeps every
// answer in the cache with its time, and hands the market what it has (market.set_provided).
//
// For each symbol and kind of data the order is: the cached answer while it is fresh (younger than
// the kind's refresh interval); else a new answer from the first provider that serves the kind;
// else, when that fails, the cached answer marked stale; else the simulation. A provider that does
// not know a symbol makes it "not found" unless the fallback setting lets the simulation stand in.
//
// Requests are made by a small pool of worker threads: urgently for a request that waits for a
// symbol's data (up to the wait time), otherwise in the background, where the watched symbols come
// first and the rest of the universe follows as the providers' rate limits allow. A provider that
// fails (no answer, 429, 5xx, an answer that cannot be read) is left alone for a while, doubling
// from 30 seconds up to 15 minutes; each failure is one log line, and nothing of a failed answer is
// stored. API keys never reach the log.
#include "auth/rate_limiter.hpp"
#include "db/db.hpp"
#include "market/market.hpp"
#include "market/providers/cache.hpp"
#include "market/providers/http_fetch.hpp"
#include "market/providers/provider.hpp"
#include "market/providers/settings.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orv::providers {

// The providers the settings name, in their order, over one HTTP client (libcurl with the
// settings' timeouts, size limit and certificates, unless one is given).
std::vector<std::unique_ptr<MarketDataProvider>> make_providers(const MarketDataSettings &settings,
                                                                std::shared_ptr<HttpFetcher> http = {});

class MarketFeed {
public:
  MarketFeed(std::vector<std::unique_ptr<MarketDataProvider>> providers, FeedSettings settings, Market &market,
             db::Pool &pool, const Clock &clock);
  ~MarketFeed();
  MarketFeed(const MarketFeed &) = delete;
  MarketFeed &operator=(const MarketFeed &) = delete;

  // Hands the cached data to the market and starts the workers.
  void start();
  void stop();

  // Makes sure the symbol's data of these kinds is fresh: kinds that are not are asked for at once
  // and waited for up to the wait time. Returns sooner when everything is fresh, when a provider
  // is resting after a failure, or when an answer just failed (the cached or simulated data
  // stands). Also marks the symbol as watched for a while.
  void ensure(const std::string &symbol, std::initializer_list<Kind> kinds);

  // The providers' names, in order ("finnhub, stooq").
  std::string names() const;
  // The provider asked first for a kind ("" when none serves it).
  std::string provider_for(Kind kind) const;
  bool serves(Kind kind) const { return !provider_for(kind).empty(); }

private:
  struct Entry {
    ProvidedData data;
    std::string name, sector;
    int64_t wanted_ms = 0;               // last asked for by a request
    int64_t unknown_until = 0;           // no provider knows it; not asked again before this
    std::map<Kind, int64_t> retry_at;    // after a failed answer for this kind
    std::set<Kind> not_found;            // price kinds whose provider did not know the symbol
  };
  struct Source {
    std::unique_ptr<MarketDataProvider> provider;
    std::unique_ptr<TokenBuckets> bucket;
    int64_t paused_until = 0;
    int64_t backoff_ms = 0;
    std::map<Kind, int64_t> refused_until;
  };
  using Job = std::pair<std::string, Kind>;

  void work();
  bool next_job(Job &job);                     // under mutex_
  void run(const Job &job);
  bool take_token(Source &source);
  // Whether the entry's data of a kind is missing or older than its refresh interval.
  bool needs(const Entry &e, Kind kind, int64_t now) const;
  bool any_source_ready(Kind kind, int64_t now) const; // under mutex_
  bool serves_now(Kind kind, int64_t now) const;       // a source serves it and has not refused it; under mutex_
  Provenance provenance(const std::string &provider, Kind kind, int64_t fetched_ms) const;
  void publish(const std::string &symbol, const Entry &e); // under mutex_
  void load_cache();
  void fail(Source &source, Kind kind, const std::string &symbol, const Failure &f);
  std::string redact(std::string text) const;
  int64_t first_day(int64_t now) const;

  std::vector<Source> sources_;
  FeedSettings settings_;
  Market &market_;
  ProviderCache cache_;
  const Clock &clock_;
  SystemClock wall_;

  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::unordered_map<std::string, Entry> entries_;
  std::deque<Job> urgent_;
  std::set<Job> queued_, running_;
  std::vector<std::string> walk_order_;
  std::set<std::string> watched_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace orv::providers
