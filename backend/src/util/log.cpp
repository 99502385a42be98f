/*
 * Writes each enabled log record as one JSON line on standard error. The threshold lives in an
 * atomic, so set_level may run while other threads log. A mutex serialises only the write itself,
 * so lines from different threads never interleave while the JSON is built outside the lock.
 */
#include "util/log.hpp"

#include "util/clock.hpp"
#include "util/time.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace orv {

namespace {
std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
std::mutex g_write_mutex;
const char *level_name(LogLevel l) {
  switch (l) {
  case LogLevel::Debug: return "debug";
  case LogLevel::Info: return "info";
  case LogLevel::Warn: return "warn";
  case LogLevel::Error: return "error";
  case LogLevel::Off: return "off";
  }
  // Reached only for a value outside the enum's five names.
  return "info";
}
} // namespace

std::optional<LogLevel> parse_log_level(std::string_view t) {
  if (t == "debug") return LogLevel::Debug;
  if (t == "info") return LogLevel::Info;
  // Matching is exact and case-sensitive; "warning" and "none" are accepted as aliases.
  if (t == "warn" || t == "warning") return LogLevel::Warn;
  if (t == "error") return LogLevel::Error;
  if (t == "off" || t == "none") return LogLevel::Off;
  return std::nullopt;
}

void Log::set_level(LogLevel level) { g_level.store(static_cast<int>(level)); }
LogLevel Log::level() { return static_cast<LogLevel>(g_level.load()); }
bool Log::enabled(LogLevel level) {
  // Off is never enabled, so write(LogLevel::Off, ...) prints nothing at any threshold; any other
  // level passes when it is at or above the threshold.
  return level != LogLevel::Off && static_cast<int>(level) >= g_level.load();
}

void Log::write(LogLevel level, std::string_view msg, nlohmann::json fields) {
  if (!enabled(level)) return;
  nlohmann::ordered_json line;
  // The stamp comes from the system clock, not an injected Clock, so log times stay real even
  // under a ManualClock.
  line["ts"] = iso_time(SystemClock().now_ms());
  line["level"] = level_name(level);
  line["msg"] = msg;
  // Fields are copied after ts, level and msg; a field with one of those names replaces that value
  // in place.
  if (fields.is_object())
    for (auto &[k, v] : fields.items()) line[k] = v;
  // Invalid UTF-8 in a message or field is replaced rather than making dump throw.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(g_write_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

} // namespace orv
