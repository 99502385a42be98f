#pragma once
// Sliding-window counters keyed by text (an address, a user name), driven by the injected clock.
#include "util/clock.hpp"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace orv {

class RateLimiter {
public:
  RateLimiter(const Clock &clock, int64_t window_ms) : clock_(clock), window_ms_(window_ms) {}

  // Events recorded for the key within the window.
  int count(const std::string &key);
  void record(const std::string &key);
  // Records one event for every key at once when each of them is still below its limit, in one
  // step: of attempts that arrive together no more are let through than the limits allow. False,
  // and nothing recorded, when a key is at its limit.
  bool record_within(std::initializer_list<std::pair<std::string, int>> keys_and_limits);
  // Takes back the newest event of the key (an admitted attempt that did not fail after all).
  void forget_one(const std::string &key);
  void clear(const std::string &key);
  // Milliseconds until the oldest event of the key leaves the window (0 when none).
  int64_t retry_after_ms(const std::string &key);

private:
  void prune(std::deque<int64_t> &events, int64_t now);
  void sweep_idle(int64_t now);
  const Clock &clock_;
  int64_t window_ms_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<int64_t>> events_;
  int64_t last_sweep_ = 0;
};

// Token bucket per key: `rate` tokens per second, at most `burst` saved up.
class TokenBuckets {
public:
  TokenBuckets(const Clock &clock, double rate, double burst) : clock_(clock), rate_(rate), burst_(burst) {}
  bool enabled() const { return rate_ > 0; }
  // Takes one token; false (and the wait in ms) when the bucket is empty.
  bool take(const std::string &key, int64_t &retry_after_ms);

private:
  struct Bucket {
    double tokens;
    int64_t at;
  };
  const Clock &clock_;
  double rate_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace orv
