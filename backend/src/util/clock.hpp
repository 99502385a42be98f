#pragma once
// Wall-clock access behind an interface so that expiry rules and market hours can be tested
// with a clock the test controls.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace orv {

class Clock {
public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
public:
  int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

class ManualClock final : public Clock {
public:
  explicit ManualClock(int64_t start_ms) : now_(start_ms) {}
  int64_t now_ms() const override { return now_.load(); }
  void set(int64_t ms) { now_.store(ms); }
  void advance(int64_t ms) { now_.fetch_add(ms); }

private:
  std::atomic<int64_t> now_;
};

} // namespace orv
