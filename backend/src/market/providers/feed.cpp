/*
 * Keeps the market supplied with provider data: quotes, daily bars, intraday bars, profiles,
 * metrics and news for each symbol. Each provider becomes a Source with its own token bucket,
 * pause time and refusal times per kind. At start, load_cache fills entries_ from SQLite and
 * publishes them, then worker threads take Jobs, which are symbol and kind pairs. Urgent jobs come
 * first, from ensure, which blocks its caller until its jobs finish or time out. Then come
 * background refreshes of quotes and daily bars. run tries the sources in configured order and
 * writes results to entries_, the cache and the market. One mutex guards entries_, the job sets
 * and the source state, and it is released around network calls.
 */
#include "market/providers/feed.hpp"

#include "market/providers/daily_csv.hpp"
#include "market/providers/http_fetch.hpp"
#include "market/providers/rest_live.hpp"
#include "market/universe.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace orv::providers {

namespace {

// Once entries_ holds this many symbols, ensure adds no new ones. The count includes symbols the
// walk and the cache added.
constexpr size_t kMaxEntries = 5000;          // symbols beyond the universe that may be looked up
// The first pause after a failure. Each further failure doubles it up to kMaxBackoffMs: 30 s, 60
// s, 120 s and so on, up to 15 min.
constexpr int64_t kFirstBackoffMs = 30'000;
constexpr int64_t kMaxBackoffMs = 15 * 60'000;
constexpr int64_t kRefusedMs = 3'600'000;     // a refused kind is not asked for again before this
constexpr int64_t kRetryItemMs = 30'000;      // an item whose answer failed
constexpr int64_t kWatchedForMs = 15 * 60'000; // a symbol a request asked for counts as watched
// A relative difference in close: 1% means 100 against 101.5 counts as adjusted, and 100 against
// 100.5 does not.
constexpr double kSplitTolerance = 0.01;     // closes that moved more than this were adjusted

// The ticker's watchlist: refreshed before the rest when no other watched symbols are set.
const char *const kTickerWatchlist[] = {"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "META", "TSLA", "AVGO", "JPM",
                                        "GS",   "BAC",  "V",    "MA",    "WMT",  "COST", "KO",   "PEP",  "NFLX",
                                        "BRK.B", "XOM", "CVX",  "JNJ",   "UNH",  "GE",   "AMD"};

// The price kinds decide whether a symbol counts as known or unknown.
bool is_price(Kind k) { return k == Kind::Quote || k == Kind::Daily; }
// Every kind other than Intraday5 maps to 15. It is only called with the two intraday kinds.
int intraday_minutes(Kind k) { return k == Kind::Intraday5 ? 5 : 15; }

// Wraps a value with its provenance in a shared const pointer, so published data can be shared
// without copying.
template <typename T> ProvidedPart<T> part(const Provenance &from, T value) {
  return {from, std::make_shared<const T>(std::move(value))};
}

} // namespace

// The provider order in settings is the order run tries them. A name that matches neither
// configured provider throws.
std::vector<std::unique_ptr<MarketDataProvider>> make_providers(const MarketDataSettings &settings,
                                                                std::shared_ptr<HttpFetcher> http) {
  // One fetcher is built and shared by all providers when the caller supplies none.
  if (!http) {
    HttpOptions options;
    options.timeout_ms = settings.timeout_ms;
    // The connect timeout is capped at 5 s but never exceeds the overall timeout.
    options.connect_timeout_ms = std::min<int64_t>(settings.timeout_ms, 5000);
    options.max_bytes = settings.max_answer_bytes;
    options.ca_file = settings.ca_file;
    http = std::make_shared<CurlFetcher>(options);
  }
  std::vector<std::unique_ptr<MarketDataProvider>> out;
  for (const auto &name : settings.providers) {
    if (name == settings.live.name) out.push_back(std::make_unique<RestLiveProvider>(settings.live, http));
    else if (name == settings.daily.name) out.push_back(std::make_unique<DailyCsvProvider>(settings.daily, http));
    else throw std::invalid_argument("unknown market-data provider '" + name + "'");
  }
  return out;
}

// Fills watched_ and walk_order_ once. walk_order_ lists the watched symbols first, then the
// built-in universe without them.
MarketFeed::MarketFeed(std::vector<std::unique_ptr<MarketDataProvider>> providers, FeedSettings settings, Market &market,
                       db::Pool &pool, const Clock &clock)
    : settings_(std::move(settings)), market_(market), cache_(pool), clock_(clock) {
  for (auto &p : providers) {
    Source s;
    // Converts requests per minute into a refill rate per second, with a floor of 0.1 per minute
    // so the rate is never zero.
    const double per_second = std::max(p->requests_per_minute(), 0.1) / 60.0;
    // The burst is about five seconds of requests, and at least one. For example, 60 per minute
    // gives 1 per second and a burst of 5.
    s.bucket = std::make_unique<TokenBuckets>(wall_, per_second, std::max(1.0, per_second * 5));
    s.provider = std::move(p);
    sources_.push_back(std::move(s));
  }
  // The ticker's list is used only when no watched symbols are configured.
  if (settings_.watched.empty()) settings_.watched.assign(std::begin(kTickerWatchlist), std::end(kTickerWatchlist));
  for (const auto &s : settings_.watched) watched_.insert(s);
  for (const auto &s : settings_.watched) walk_order_.push_back(s);
  // The watched_ lookup keeps each universe symbol from appearing twice in the walk.
  for (const auto &in : Universe::builtin().all())
    if (!watched_.count(in.symbol)) walk_order_.push_back(in.symbol);
}

MarketFeed::~MarketFeed() { stop(); }

std::string MarketFeed::names() const {
  std::string out;
  for (const auto &s : sources_) out += (out.empty() ? "" : ", ") + s.provider->name();
  return out;
}

// Returns the first source in order that serves the kind, or "" when none does.
std::string MarketFeed::provider_for(Kind kind) const {
  for (const auto &s : sources_)
    if (s.provider->serves(kind)) return s.provider->name();
  return {};
}

// Uses 366 days per year, so the window never falls short in leap years. For example, 5 years
// reach 1830 days back.
int64_t MarketFeed::first_day(int64_t now) const { return eastern_day(now) - settings_.history_years * 366; }

// The fresh interval chosen here decides when needs treats an item as stale.
Provenance MarketFeed::provenance(const std::string &provider, Kind kind, int64_t fetched_ms) const {
  Provenance p;
  p.provider = provider;
  p.fetched_ms = fetched_ms;
  switch (kind) {
  case Kind::Quote:
  case Kind::Intraday5:
  case Kind::Intraday15: p.fresh_ms = settings_.quote_refresh_ms; break;
  case Kind::Daily: p.fresh_ms = settings_.daily_refresh_ms; break;
  case Kind::News:
  case Kind::GeneralNews: p.fresh_ms = settings_.news_refresh_ms; break;
  case Kind::Profile:
  case Kind::Metrics: p.fresh_ms = settings_.info_refresh_ms; break;
  }
  // Only the price kinds follow market sessions. Profiles, metrics and news age by time alone.
  p.follows_sessions = kind == Kind::Quote || kind == Kind::Daily || kind == Kind::Intraday5 || kind == Kind::Intraday15;
  return p;
}

// Replaces each configured secret in log text with "[key]".
std::string MarketFeed::redact(std::string text) const {
  for (const auto &secret : settings_.secrets) {
    // An empty secret is skipped because find("") matches at every position.
    if (secret.empty()) continue;
    for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos))
      text.replace(pos, secret.size(), "[key]");
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// The cache at start

void MarketFeed::load_cache() {
  // Failing to read the cache is logged and leaves the feed empty instead of stopping start.
  const int64_t now = clock_.now_ms();
  CacheContents contents;
  // The database read happens before the mutex is taken.
  try {
    contents = cache_.load(first_day(now));
  } catch (const std::exception &e) {
    Log::error("provider.cache_unreadable", {{"error", e.what()}});
    return;
  }
  std::lock_guard lock(mutex_);
  for (const CachedItem &item : contents.items) {
    Entry &e = entries_[item.symbol];
    // An "unknown" marker counts only while it is younger than info_refresh_ms. Until then, price
    // jobs for the symbol are held back.
    if (item.kind == "unknown") {
      // e.data.unknown is shown only when the simulation may not stand in for the symbol.
      if (item.fetched_ms + settings_.info_refresh_ms > now) {
        e.unknown_until = item.fetched_ms + settings_.info_refresh_ms;
        e.data.unknown = !settings_.simulate_unknown;
      }
      continue;
    }
    const auto kind = kind_from_name(item.kind);
    bool ok = kind.has_value();
    if (ok) {
      const Provenance from = provenance(item.provider, *kind, item.fetched_ms);
      switch (*kind) {
      case Kind::Quote:
        if (auto q = decode_quote(item.body)) e.data.quote = part(from, *q);
        else ok = false;
        break;
      // The 'daily' item's body is ignored. The bars come from provider_daily, and an item with no
      // bars in the window loads nothing but is not logged as unreadable.
      case Kind::Daily: {
        auto it = contents.daily.find(item.symbol);
        // Moves the bars out of contents, which is not read again after this loop.
        if (it != contents.daily.end() && !it->second.empty()) e.data.daily = part(from, std::move(it->second));
        break;
      }
      case Kind::Intraday5:
      case Kind::Intraday15:
        if (auto bars = decode_intraday(item.body)) e.data.intraday[intraday_minutes(*kind)] = part(from, std::move(*bars));
        else ok = false;
        break;
      case Kind::Profile:
        if (auto p = decode_profile(item.body)) {
          e.name = p->name;
          e.sector = p->industry;
          e.data.profile = part(from, std::move(*p));
        } else ok = false;
        break;
      case Kind::Metrics:
        if (auto m = decode_metrics(item.body)) e.data.metrics = part(from, std::move(*m));
        else ok = false;
        break;
      case Kind::News:
      case Kind::GeneralNews:
        if (auto n = decode_news(item.body)) e.data.news = part(from, std::move(*n));
        else ok = false;
        break;
      }
    }
    if (!ok) Log::warn("provider.cache_item_unreadable", {{"symbol", item.symbol}, {"kind", item.kind}});
  }
  // Stored prices cancel an unknown marker, so a symbol with cached prices is never shown as not
  // found. Every entry is published, including ones that hold only an unknown marker.
  for (auto &[symbol, e] : entries_) {
    if (e.data.has_prices()) e.data.unknown = false;
    publish(symbol, e);
  }
  if (!entries_.empty()) Log::info("provider.cache_loaded", {{"symbols", entries_.size()}});
}

// Publishes a snapshot copy of e.data, so later changes to the entry do not show until the next
// publish.
void MarketFeed::publish(const std::string &symbol, const Entry &e) {
  market_.set_provided(symbol, std::make_shared<const ProvidedData>(e.data), e.name, e.sector);
}

// ---------------------------------------------------------------------------------------------
// Threads

void MarketFeed::start() {
  // The cache is loaded before any worker starts, so workers see the cached freshness and do not
  // refetch fresh data.
  load_cache();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  // At least one worker runs even when workers is set to zero.
  for (size_t i = 0; i < std::max<size_t>(1, settings_.workers); ++i) threads_.emplace_back([this] { work(); });
}

// Setting stopping_ under the lock and waking both condition variables ends worker waits, token
// waits and ensure waits before the joins.
void MarketFeed::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  done_cv_.notify_all();
  for (auto &t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

// Holds the mutex while choosing a job, and releases it for the network call in run.
void MarketFeed::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    Job job;
    // next_job marks the chosen job as running before it returns.
    if (!next_job(job)) {
      // Nothing due: look again when asked, or a little later (data ages, pauses end).
      work_cv_.wait_for(lock, std::chrono::milliseconds(1000));
      continue;
    }
    // Unlocked so that ensure, other workers and run's own short locks can proceed during the
    // request.
    lock.unlock();
    try {
      run(job);
    } catch (const std::exception &e) {
      Log::error("provider.job_failed", {{"symbol", job.first}, {"kind", kind_name(job.second)}, {"error", redact(e.what())}});
    }
    // A job leaves running_ only after run returns, so ensure waiters and next_job see it as busy
    // until then.
    lock.lock();
    // The notification wakes ensure callers that wait on these jobs.
    running_.erase(job);
    done_cv_.notify_all();
  }
}

// A source is ready when it serves the kind, is not paused, and is not refusing that kind right
// now.
bool MarketFeed::any_source_ready(Kind kind, int64_t now) const {
  for (const auto &s : sources_) {
    if (!s.provider->serves(kind) || s.paused_until > now) continue;
    auto r = s.refused_until.find(kind);
    if (r == s.refused_until.end() || r->second <= now) return true;
  }
  return false;
}

// Like any_source_ready but ignores pauses. A paused source may still answer later, so it keeps a
// symbol from being called unknown.
bool MarketFeed::serves_now(Kind kind, int64_t now) const {
  for (const auto &s : sources_) {
    if (!s.provider->serves(kind)) continue;
    auto r = s.refused_until.find(kind);
    if (r == s.refused_until.end() || r->second <= now) return true;
  }
  return false;
}

// True when the kind is missing or stale at now.
bool MarketFeed::needs(const Entry &e, Kind kind, int64_t now) const {
  const ProvidedData &d = e.data;
  switch (kind) {
  case Kind::Quote: return !d.quote || d.quote->from.stale(now);
  case Kind::Daily: return !d.daily || d.daily->from.stale(now);
  case Kind::Intraday5:
  case Kind::Intraday15: {
    auto it = d.intraday.find(intraday_minutes(kind));
    return it == d.intraday.end() || it->second.from.stale(now);
  }
  case Kind::Profile: return !d.profile || d.profile->from.stale(now);
  case Kind::Metrics: return !d.metrics || d.metrics->from.stale(now);
  case Kind::News:
  case Kind::GeneralNews: return !d.news || d.news->from.stale(now);
  }
  return false;
}

// Called with the mutex held. It returns true with job set and already added to running_.
bool MarketFeed::next_job(Job &job) {
  // An urgent job that is already running is dropped here, because the running one will serve its
  // waiter.
  while (!urgent_.empty()) {
    job = urgent_.front();
    urgent_.pop_front();
    queued_.erase(job);
    if (running_.insert(job).second) return true;
  }
  // Without the walk, only jobs from ensure are run.
  if (!settings_.walk_universe) return false;
  const int64_t now = clock_.now_ms();
  std::vector<Kind> kinds;
  // The walk refreshes only quotes and daily bars, and only kinds some source can take right now.
  for (Kind k : {Kind::Quote, Kind::Daily})
    if (serves(k) && any_source_ready(k, now)) kinds.push_back(k);
  if (kinds.empty()) return false;
  // A symbol is due for the first price kind that is stale or missing, not held back by retry_at,
  // and not running. Using entries_[symbol] creates an entry for a walk symbol not yet seen.
  auto due = [&](const std::string &symbol, Job &out) {
    Entry &e = entries_[symbol];
    // Symbols marked unknown are skipped until the marker runs out.
    if (e.unknown_until > now) return false;
    for (Kind k : kinds) {
      auto r = e.retry_at.find(k);
      if ((r != e.retry_at.end() && r->second > now) || !needs(e, k, now)) continue;
      Job j{symbol, k};
      if (running_.count(j)) continue;
      out = j;
      return true;
    }
    return false;
  };
  // Watched symbols and those asked for lately first, then the universe and the symbols looked up
  // beyond it.
  std::vector<std::string> later;
  for (auto &[symbol, e] : entries_) {
    if (symbol.empty()) continue;
    // Recently requested symbols jump the queue. Watched ones are left out here because they
    // already lead walk_order_.
    if (e.wanted_ms + kWatchedForMs > now && !watched_.count(symbol) && due(symbol, job)) {
      running_.insert(job);
      return true;
    }
    // Symbols outside the universe that already have prices are walked last, so they stay fresh.
    if (e.data.has_prices() && !Universe::builtin().find(symbol)) later.push_back(symbol);
  }
  // walk_order_ is checked before later, so watched and universe symbols win over the extra ones.
  for (const auto &list : {std::cref(walk_order_), std::cref(later)})
    for (const auto &symbol : list.get())
      if (due(symbol, job)) {
        running_.insert(job);
        return true;
      }
  return false;
}

// Called without the mutex held. It retries until the bucket gives a token, and returns false only
// when stopping.
bool MarketFeed::take_token(Source &source) {
  for (;;) {
    int64_t wait_ms = 0;
    if (source.bucket->take("requests", wait_ms)) return true;
    std::unique_lock lock(mutex_);
    // The wait is clamped to between 10 and 500 ms, so stop is noticed within half a second even
    // when the bucket asks for a long wait.
    if (work_cv_.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(wait_ms, 10, 500)),
                          [this] { return stopping_; }))
      return false;
  }
}

// Queues the given kinds for a symbol as urgent jobs and blocks the caller for up to wait_ms until
// they finish. An empty symbol passes the check, and run uses it for general news.
void MarketFeed::ensure(const std::string &symbol, std::initializer_list<Kind> kinds) {
  // Without sources, or for an invalid symbol, the call returns at once with nothing queued.
  if (sources_.empty() || (!symbol.empty() && !valid_symbol(symbol))) return;
  const int64_t now = clock_.now_ms();
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  auto it = entries_.find(symbol);
  if (it == entries_.end()) {
    // A symbol not yet held is ignored once the limit is reached. Known symbols are still served.
    if (entries_.size() >= kMaxEntries) return;
    it = entries_.emplace(symbol, Entry{}).first;
  }
  Entry &e = it->second;
  e.wanted_ms = now;
  std::vector<Job> waiting;
  for (Kind kind : kinds) {
    // Skips kinds no source serves, kinds still fresh, and price kinds of a symbol marked unknown.
    if (!serves(kind) || !needs(e, kind, now) || (is_price(kind) && e.unknown_until > now)) continue;
    auto r = e.retry_at.find(kind);
    // Skips kinds waiting on retry_at, and kinds whose sources are all paused or refusing.
    if ((r != e.retry_at.end() && r->second > now) || !any_source_ready(kind, now)) continue;
    Job job{symbol, kind};
    // queued_ and running_ keep a job from being queued twice. The caller still waits on it either
    // way.
    if (!queued_.count(job) && !running_.count(job)) {
      urgent_.push_back(job);
      queued_.insert(job);
    }
    waiting.push_back(job);
  }
  if (waiting.empty()) return;
  work_cv_.notify_all();
  // Wakes when every waited job has left both the queue and the running set, when stopping, or
  // after wait_ms. A timeout returns with the job still running.
  done_cv_.wait_for(lock, std::chrono::milliseconds(settings_.wait_ms), [&] {
    if (stopping_) return true;
    for (const Job &j : waiting)
      if (queued_.count(j) || running_.count(j)) return false;
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// One request

void MarketFeed::fail(Source &source, Kind kind, const std::string &symbol, const Failure &f) {
  // Records a failed request. A refusal blocks that kind at this source for an hour, and any other
  // failure pauses the whole source. It then logs what will be served meanwhile.
  const int64_t now = clock_.now_ms();
  std::string serving;
  int64_t retry_ms = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(symbol);
    // needs is asked at time zero instead of now, so the log says whether the entry holds the kind
    // at all, whatever its age.
    const bool cached = it != entries_.end() && !needs(it->second, kind, 0);
    std::string next;
    // Finds the next source after this one that serves the kind, which is the one run will try
    // next.
    for (auto s = sources_.begin(); s != sources_.end(); ++s)
      if (&*s == &source) {
        for (auto later = s + 1; later != sources_.end() && next.empty(); ++later)
          if (later->provider->serves(kind)) next = later->provider->name();
        break;
      }
    // The log names what the user will see: the next provider, else the cached data, else the
    // simulation.
    serving = !next.empty() ? "asking " + next + " instead"
              : cached      ? "the cached data, marked stale when older than its refresh interval"
                            : "the simulation";
    // A refusal blocks only this kind at this source and leaves backoff_ms alone.
    if (f.problem == Problem::Refused) {
      retry_ms = kRefusedMs;
      source.refused_until[kind] = now + retry_ms;
    } else {
      // Backoff doubles on each failure until a success resets it to zero in run. For example,
      // after 30 s it becomes 60 s.
      source.backoff_ms = source.backoff_ms ? std::min(source.backoff_ms * 2, kMaxBackoffMs) : kFirstBackoffMs;
      // A retry-after from the provider wins over backoff, capped at one day. For example, 120 s
      // pauses the source for 120000 ms.
      retry_ms = f.retry_after_s > 0 ? std::min<int64_t>(f.retry_after_s * 1000, 24 * 3'600'000) : source.backoff_ms;
      source.paused_until = now + retry_ms;
    }
  }
  // Logged after the lock is released. retryInSeconds rounds up, so 1500 ms shows as 2.
  Log::warn(f.problem == Problem::Refused ? "provider.refused" : "provider.failed",
            {{"provider", source.provider->name()},
             {"kind", kind_name(kind)},
             {"symbol", symbol},
             {"problem", problem_name(f.problem)},
             {"detail", redact(f.detail)},
             {"retryInSeconds", (retry_ms + 999) / 1000},
             {"serving", serving}});
}

// Tries each source that serves the kind, in order, until one answers. NotFound moves on without
// pausing the source, and any other failure pauses it through fail. When no source answers, it
// sets retry_at or marks the symbol unknown.
void MarketFeed::run(const Job &job) {
  const auto &[symbol, kind] = job;
  const int64_t now = clock_.now_ms();
  const int64_t today = eastern_day(now);
  // A snapshot of the daily bars taken under the lock, so the merge below reads them without
  // holding the mutex.
  std::shared_ptr<const std::vector<Bar>> existing;
  {
    std::lock_guard lock(mutex_);
    Entry &e = entries_[symbol];
    if (e.data.daily) existing = e.data.daily->value;
  }
  bool not_found = false, failed = false, done = false;
  // sources_ is only reordered in the constructor, so iterating it outside the lock keeps working.
  // Pause and refusal fields are read and written under the mutex.
  for (Source &source : sources_) {
    MarketDataProvider &p = *source.provider;
    if (!p.serves(kind)) continue;
    {
      std::lock_guard lock(mutex_);
      auto r = source.refused_until.find(kind);
      // now is the time the job started, so a pause set by fail during this job also skips the
      // later sources for this kind.
      if (source.paused_until > now || (r != source.refused_until.end() && r->second > now)) continue;
    }
    // Waiting for a token may take a while. A false return means stopping, and the job ends
    // without recording anything.
    if (!take_token(source)) return;
    std::optional<Failure> outcome;
    try {
      const Provenance from = provenance(p.name(), kind, now);
      switch (kind) {
      case Kind::Quote: {
        auto r = p.quote(symbol);
        if (!r.ok()) { outcome = r.failure; break; }
        std::lock_guard lock(mutex_);
        entries_[symbol].data.quote = part(from, *r.value);
        break;
      }
      case Kind::Daily: {
        // Only the latest days when the stored series is recent; the whole history when it is
        // not, or when the latest days disagree with it (a split or dividend adjustment).
        std::vector<Bar> merged, to_store;
        bool replace = true;
        // The short fetch is used only when the stored series reaches within 60 days of today. It
        // starts a week before the last stored day, so it overlaps days already held for the
        // adjustment check.
        if (existing && !existing->empty() && existing->back().day >= today - 60) {
          auto r = p.daily(symbol, existing->back().day - 7, today);
          if (!r.ok()) { outcome = r.failure; break; }
          bool adjusted = false;
          for (const Bar &b : *r.value) {
            auto it = std::lower_bound(existing->begin(), existing->end(), b.day,
                                       [](const Bar &x, int64_t d) { return x.day < d; });
            // Compares the close on each overlapping day. For example, 50 against a stored 100
            // gives |0.5 - 1| = 0.5 > 0.01, so the history is fetched again in full.
            if (it != existing->end() && it->day == b.day && std::abs(b.c / it->c - 1) > kSplitTolerance) adjusted = true;
          }
          // Without an adjustment, the stored days before the first new bar are kept and the new
          // bars follow them. Only the new bars go to the database.
          if (!adjusted) {
            replace = false;
            // With no new bars, first_new is INT64_MAX, so every stored bar is kept.
            const int64_t first_new = r.value->empty() ? INT64_MAX : r.value->front().day;
            for (const Bar &b : *existing)
              if (b.day < first_new) merged.push_back(b);
            merged.insert(merged.end(), r.value->begin(), r.value->end());
            to_store = std::move(*r.value);
          } else if (!take_token(source)) {
            return;
          }
        }
        // Also reached when there is no stored series, or when it is older than 60 days.
        if (replace) {
          auto r = p.daily(symbol, first_day(now), today);
          // An empty full history is treated as NotFound, so the next source is tried and the
          // symbol may become unknown.
          if (r.ok() && r.value->empty()) r = Fetched<std::vector<Bar>>::fail(Problem::NotFound, "no daily bars");
          if (!r.ok()) { outcome = r.failure; break; }
          merged = std::move(*r.value);
          to_store = merged;
        }
        // Bars are sorted by day, so lower_bound finds the first day to keep.
        const int64_t keep_from = first_day(now);
        merged.erase(merged.begin(), std::lower_bound(merged.begin(), merged.end(), keep_from,
                                                      [](const Bar &x, int64_t d) { return x.day < d; }));
        // Also reached when every fetched bar is older than the kept window.
        if (merged.empty()) { outcome = Failure{Problem::NotFound, "no daily bars in the kept history", 0}; break; }
        try {
          // A database error is logged, but the fetched bars are still published.
          cache_.put_daily(symbol, p.name(), now, to_store, replace, keep_from);
        } catch (const std::exception &e) {
          Log::error("provider.cache_failed", {{"symbol", symbol}, {"kind", "daily"}, {"error", e.what()}});
        }
        std::lock_guard lock(mutex_);
        entries_[symbol].data.daily = part(from, std::move(merged));
        break;
      }
      case Kind::Intraday5:
      case Kind::Intraday15: {
        const int minutes = intraday_minutes(kind);
        // 5-minute bars cover the last 6 days and 15-minute bars the last 12. Times are passed in
        // seconds.
        const int64_t days = kind == Kind::Intraday5 ? 6 : 12;
        // now is in milliseconds, so it is divided by 1000 to get seconds.
        auto r = p.intraday(symbol, minutes, now / 1000 - days * 86400, now / 1000);
        if (!r.ok()) { outcome = r.failure; break; }
        std::lock_guard lock(mutex_);
        entries_[symbol].data.intraday[minutes] = part(from, *r.value);
        break;
      }
      case Kind::Profile: {
        auto r = p.profile(symbol);
        if (!r.ok()) { outcome = r.failure; break; }
        std::lock_guard lock(mutex_);
        Entry &e = entries_[symbol];
        e.name = r.value->name;
        e.sector = r.value->industry;
        e.data.profile = part(from, *r.value);
        break;
      }
      case Kind::Metrics: {
        auto r = p.metrics(symbol);
        if (!r.ok()) { outcome = r.failure; break; }
        std::lock_guard lock(mutex_);
        entries_[symbol].data.metrics = part(from, *r.value);
        break;
      }
      case Kind::News:
      case Kind::GeneralNews: {
        // GeneralNews asks with an empty symbol. Both kinds fetch the last 14 days into the
        // entry's single news slot.
        auto r = p.news(kind == Kind::GeneralNews ? std::string() : symbol, today - 14, today);
        if (!r.ok()) { outcome = r.failure; break; }
        std::lock_guard lock(mutex_);
        entries_[symbol].data.news = part(from, *r.value);
        break;
      }
      }
    } catch (const std::exception &e) {
      outcome = Failure{Problem::BadAnswer, std::string("the answer could not be read: ") + e.what(), 0};
    }
    // Success. The source's backoff resets, the kind's retry time is cleared, and a price success
    // cancels any unknown state.
    if (!outcome) {
      done = true;
      // The new item to the cache (daily bars are already there) and to the market.
      std::string body;
      {
        std::lock_guard lock(mutex_);
        Entry &e = entries_[symbol];
        // Only a success resets backoff, so the next failure pauses for kFirstBackoffMs again.
        source.backoff_ms = 0;
        e.retry_at.erase(kind);
        // Any price answer proves the symbol exists and clears the not-found record for both price
        // kinds.
        if (is_price(kind)) {
          e.unknown_until = 0;
          e.data.unknown = false;
          e.not_found.clear();
        }
        // The body is encoded under the lock, from the value just stored, so another thread cannot
        // replace it in between.
        switch (kind) {
        case Kind::Quote: body = encode_quote(*e.data.quote->value); break;
        case Kind::Intraday5:
        case Kind::Intraday15: body = encode_intraday(*e.data.intraday[intraday_minutes(kind)].value); break;
        case Kind::Profile: body = encode_profile(*e.data.profile->value); break;
        case Kind::Metrics: body = encode_metrics(*e.data.metrics->value); break;
        case Kind::News:
        case Kind::GeneralNews: body = encode_news(*e.data.news->value); break;
        case Kind::Daily: break;
        }
        publish(symbol, e);
      }
      // Database writes happen outside the mutex. A failure is logged, and the in-memory data
      // stays published.
      try {
        if (kind != Kind::Daily) cache_.put(symbol, kind_name(kind), p.name(), now, body);
        if (is_price(kind)) cache_.remove(symbol, "unknown");
      } catch (const std::exception &e) {
        Log::error("provider.cache_failed", {{"symbol", symbol}, {"kind", kind_name(kind)}, {"error", e.what()}});
      }
      break;
    }
    // NotFound tries the next source without pausing this one.
    if (outcome->problem == Problem::NotFound) {
      not_found = true;
      Log::info("provider.not_found", {{"provider", p.name()}, {"kind", kind_name(kind)}, {"symbol", symbol},
                                       {"detail", redact(outcome->detail)}});
      continue;
    }
    // failed records that some source broke instead of reporting NotFound. That blocks the unknown
    // marking below.
    failed = true;
    fail(source, kind, symbol, *outcome);
  }
  if (done) return;
  std::lock_guard lock(mutex_);
  Entry &e = entries_[symbol];
  // Only a clean NotFound from every tried source counts for a price kind.
  if (not_found && !failed && is_price(kind)) e.not_found.insert(kind);
  // The symbol is unknown only if every price kind a source can still serve has also reported
  // NotFound. For example, a Quote NotFound alone does not do it while Daily is still unanswered.
  bool unknown = not_found && !failed && is_price(kind);
  for (Kind k : {Kind::Quote, Kind::Daily})
    if (unknown && !e.not_found.count(k) && serves_now(k, now)) unknown = false;
  // The marker holds back price jobs until info_refresh_ms has passed.
  if (unknown) {
    // No provider knows the symbol's prices: not asked again for a day, and "not found" unless the
    // simulation may stand in (or earlier answers gave it prices).
    e.unknown_until = now + settings_.info_refresh_ms;
    // An empty symbol and a symbol that already has prices are never shown as unknown or stored
    // with a marker.
    if (!settings_.simulate_unknown && !e.data.has_prices() && !symbol.empty()) {
      e.data.unknown = true;
      publish(symbol, e);
      try {
        cache_.put(symbol, "unknown", sources_.front().provider->name(), now, "{}");
      } catch (const std::exception &ex) {
        Log::error("provider.cache_failed", {{"symbol", symbol}, {"kind", "unknown"}, {"error", ex.what()}});
      }
    }
  } else {
    // A clean NotFound for this kind alone waits the info interval. Any other failure is retried
    // after 30 s.
    e.retry_at[kind] = now + (not_found && !failed ? settings_.info_refresh_ms : kRetryItemMs);
  }
}

} // namespace orv::providers
