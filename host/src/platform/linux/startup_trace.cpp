/*
 * Writes start-up timing lines to stderr when ORVANTIDE_TRACE_STARTUP is "1"; each line gives
 * milliseconds since the process start and since the previous line. Every time is put on the
 * boot-time clock: the start comes from /proc/self/stat and host steps read CLOCK_BOOTTIME
 * directly. Page times, which kFirstFrameScript reports as epoch-based milliseconds, are shifted
 * from the real-time clock by trace_startup_at. A mutex in the function-local Trace keeps each
 * line and the previous time consistent across threads.
 */
#include "platform/linux/startup_trace.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace orvantide::linux_platform {

namespace {

std::int64_t clock_ns(clockid_t clock) noexcept {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The process start on the boot-time clock: field 22 of /proc/self/stat, in clock ticks since boot.
std::int64_t process_start_boot_ns() noexcept {
  try {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) is in parentheses and may hold spaces: count from its end.
    const auto close = stat.rfind(')');
    // Without the stat text the trace starts from the current time instead of the process start.
    if (close == std::string::npos) return clock_ns(CLOCK_BOOTTIME);
    // close + 2 skips ") ", so the stream begins at field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
      if (n == 22) {
        const long ticks_per_second = sysconf(_SC_CLK_TCK);
        // Ticks become nanoseconds: at 100 ticks per second one tick is 10,000,000 ns, so 250
        // ticks is 2.5 s after boot. A failed sysconf falls back to 100, and a bad field makes
        // stoll throw into the catch.
        return static_cast<std::int64_t>(std::stoll(field)) * (1000000000LL / (ticks_per_second > 0 ? ticks_per_second : 100));
      }
    }
  } catch (...) {
  }
  return clock_ns(CLOCK_BOOTTIME);
}

struct Trace {
  std::mutex mutex;
  // Set when trace() first builds the instance, so /proc is read once, at the first traced line.
  std::int64_t start_boot_ns = process_start_boot_ns();
  // The first line's "since previous" equals its "since start".
  std::int64_t previous_boot_ns = start_boot_ns;
};

Trace& trace() {
  static Trace instance;
  return instance;
}

}  // namespace

bool startup_trace_enabled() noexcept {
  // Read once; later changes to the variable have no effect.
  static const bool enabled = [] {
    const char* value = std::getenv("ORVANTIDE_TRACE_STARTUP");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return enabled;
}

std::string format_trace_line(double since_start_ms, double since_previous_ms, std::string_view step) {
  char head[64];
  // The sign is always shown and the width is padded, so 12.345 prints as "   +12.3"; page steps
  // that come before the previous line show as negative.
  std::snprintf(head, sizeof head, "orvantide startup: %+8.1f ms (%+7.1f)  ", since_start_ms, since_previous_ms);
  std::string line = head;
  line.append(step);
  line.push_back('\n');
  return line;
}

namespace {

void write_line(std::int64_t boot_ns, std::string_view step) noexcept {
  try {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    const std::string line = format_trace_line(static_cast<double>(boot_ns - t.start_boot_ns) / 1e6,
                                               static_cast<double>(boot_ns - t.previous_boot_ns) / 1e6, step);
    t.previous_boot_ns = boot_ns;
    // Flushed after every line so each step appears immediately.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

}  // namespace

void trace_startup(std::string_view step) noexcept {
  if (startup_trace_enabled()) write_line(clock_ns(CLOCK_BOOTTIME), step);
}

void trace_startup_at(std::int64_t epoch_ns, std::string_view step) noexcept {
  // The gap between epoch_ns and the real-time clock at this call is applied to the boot-time
  // clock. For example, an event 30 ms before now is placed 30 ms before the current boot time.
  if (startup_trace_enabled()) write_line(epoch_ns - clock_ns(CLOCK_REALTIME) + clock_ns(CLOCK_BOOTTIME), step);
}

// Posts once, one animation frame after DOMContentLoaded; its keys match those read by
// trace_page_steps. With no navigation entry, the navigation fields are 0.
const char* const kFirstFrameScript =
    "document.addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => {"
    " const n = performance.getEntriesByType('navigation')[0] || {};"
    " window.webkit.messageHandlers.orvantideFirstFrame.postMessage(JSON.stringify({"
    " origin: performance.timeOrigin, frame: performance.now(), response: n.responseEnd || 0,"
    " parsed: n.domInteractive || 0, scripts: n.domContentLoadedEventStart || 0,"
    " marks: performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]) }));"
    " }), { once: true });";

void trace_page_steps(std::string_view report) noexcept {
  if (!startup_trace_enabled()) return;
  try {
    // Without exceptions, bad JSON parses to a discarded value, which is not an object and ends
    // the trace.
    const auto steps = nlohmann::json::parse(report, nullptr, false);
    if (!steps.is_object()) return;
    // value() throws when a key holds a non-number, and the catch below then drops the remaining
    // steps.
    const double origin_ms = steps.value("origin", 0.0);
    const auto at = [origin_ms](double page_ms) { return static_cast<std::int64_t>((origin_ms + page_ms) * 1e6); };
    trace_startup_at(at(0), "page: navigation started");
    // A step that is missing or 0 is shown at the moment navigation started.
    trace_startup_at(at(steps.value("response", 0.0)), "page: document received");
    trace_startup_at(at(steps.value("parsed", 0.0)), "page: document parsed");
    trace_startup_at(at(steps.value("scripts", 0.0)), "page: scripts run (DOMContentLoaded)");
    trace_startup_at(at(steps.value("frame", 0.0)), "page: first frame");
    // The page's own marks (performance.mark) up to that frame.
    if (const auto marks = steps.find("marks"); marks != steps.end() && marks->is_array()) {
      for (const auto& mark : *marks) {
        // A malformed mark is skipped and the others are still traced.
        if (mark.is_array() && mark.size() == 2 && mark[0].is_string() && mark[1].is_number()) {
          trace_startup_at(at(mark[1].get<double>()), "page: " + mark[0].get<std::string>());
        }
      }
    }
  } catch (...) {
  }
}

}  // namespace orvantide::linux_platform
