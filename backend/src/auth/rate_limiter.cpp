/*
 * Counts events per text key in sliding windows and, separately, meters keys with token buckets;
 * both take time only from the injected clock. Each RateLimiter key holds a deque of timestamps in
 * arrival order, trimmed from the front as they age out. Every public call holds the one mutex, so
 * the check and the record in record_within happen as a single step.
 */
#include "auth/rate_limiter.hpp"

#include <algorithm>
#include <cmath>

namespace orv {

// An event exactly window_ms old is already dropped: with a 900000 ms window, an event at 0 no
// longer counts at now = 900000.
void RateLimiter::prune(std::deque<int64_t> &events, int64_t now) {
  while (!events.empty() && events.front() <= now - window_ms_) events.pop_front();
}

int RateLimiter::count(const std::string &key) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end()) return 0;
  prune(it->second, clock_.now_ms());
  return static_cast<int>(it->second.size());
}

// Forgets idle keys now and then so that the table stays small.
void RateLimiter::sweep_idle(int64_t now) {
  // Runs at most once per window length; between sweeps idle keys stay in the table.
  if (now - last_sweep_ <= window_ms_) return;
  for (auto it = events_.begin(); it != events_.end();) {
    prune(it->second, now);
    it = it->second.empty() ? events_.erase(it) : std::next(it);
  }
  last_sweep_ = now;
}

void RateLimiter::record(const std::string &key) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.now_ms();
  sweep_idle(now);
  auto &ev = events_[key];
  prune(ev, now);
  ev.push_back(now);
}

bool RateLimiter::record_within(std::initializer_list<std::pair<std::string, int>> keys_and_limits) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.now_ms();
  sweep_idle(now);
  for (const auto &[key, limit] : keys_and_limits) {
    auto it = events_.find(key);
    if (it == events_.end()) {
      // A key with no events is below any positive limit, while a limit of 0 or less refuses even
      // the first event.
      if (limit <= 0) return false;
      continue;
    }
    prune(it->second, now);
    if (static_cast<int64_t>(it->second.size()) >= limit) return false;
  }
  // Reached only when every key passed the check, so either each key gets an event or none does.
  for (const auto &[key, limit] : keys_and_limits) events_[key].push_back(now);
  return true;
}

void RateLimiter::forget_one(const std::string &key) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end() || it->second.empty()) return;
  // The newest timestamp is the one the latest record or record_within added for this key.
  it->second.pop_back();
  if (it->second.empty()) events_.erase(it);
}

void RateLimiter::clear(const std::string &key) {
  std::lock_guard lock(mutex_);
  events_.erase(key);
}

int64_t RateLimiter::retry_after_ms(const std::string &key) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end() || it->second.empty()) return 0;
  const int64_t now = clock_.now_ms();
  // Example: window 900000, oldest event at 1000, now 500000 gives 1000 + 900000 - 500000 = 401000
  // ms.
  return std::max<int64_t>(0, it->second.front() + window_ms_ - now);
}

bool TokenBuckets::take(const std::string &key, int64_t &retry_after_ms) {
  if (!enabled()) return true;
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.now_ms();
  // A new key starts full, at burst tokens.
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket &b = it->second;
  if (!fresh) {
    // A clock that goes back counts as zero elapsed rather than draining tokens.
    const double elapsed = static_cast<double>(std::max<int64_t>(0, now - b.at)) / 1000.0;
    b.tokens = std::min(burst_, b.tokens + elapsed * rate_);
    b.at = now;
  }
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return true;
  }
  // The wait covers refilling the deficit: 0.25 tokens at rate 2 per second needs (1 - 0.25) / 2 =
  // 0.375 s, rounded up to 375 ms.
  retry_after_ms = static_cast<int64_t>(std::ceil((1.0 - b.tokens) / rate_ * 1000.0));
  // Past 100000 keys the whole table is dropped, so every key starts again with a full bucket.
  if (buckets_.size() > 100000) buckets_.clear();
  return false;
}

} // namespace orv
