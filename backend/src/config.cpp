/*
 * Turns environment variables into the program's Settings, checking each value and throwing
 * std::invalid_argument, with a message naming the variable, on the first unusable one. Unset or
 * empty variables leave the defaults that Settings and its parts already hold.
 * settings_from_environment reads the server values first. It then passes the market-data part to
 * market_data_from_environment, which checks the provider list, keys, addresses, rates, refresh
 * intervals, timeout and certificate file.
 */
#include "config.hpp"

#include "market/providers/http_fetch.hpp"
#include "util/csv.hpp"
#include "util/random.hpp"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <algorithm>
#include <stdexcept>

namespace orv {

namespace {
// An unset variable and an empty one read the same, as empty text.
std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Accepts the text only when stoll consumed all of it and the value lies within lo and hi. With lo
// 0 and hi 65535, "80" passes, while "70000", "80x" and "" fail.
long long whole_number(const char *name, const std::string &text, long long lo, long long hi) {
  size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (...) {
    // Any exception from stoll, for no digits or a number beyond long long, is folded into the
    // same message below.
    used = 0;
  }
  if (used != text.size() || v < lo || v > hi)
    throw std::invalid_argument(std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + " (got '" + text + "')");
  return v;
}
// Returns the text unchanged once acceptable_base_url approves it.
std::string provider_url(const char *name, const std::string &text) {
  // The address is not repeated in the message: it might hold a key.
  if (!providers::acceptable_base_url(text))
    throw std::invalid_argument(std::string(name) + " must be an https address (plain http only to 127.0.0.1, ::1 or localhost)");
  return text;
}

void market_data_from_environment(providers::MarketDataSettings &m) {
  // The whole list is trimmed and lower-cased once. An empty value or "simulated" leaves
  // m.providers as it was before the call.
  const std::string list = to_lower(trim(env("ORVANTIDE_MARKET_PROVIDER")));
  if (!list.empty() && list != "simulated") {
    std::set<std::string> seen;
    // pos <= size lets the loop visit an empty last item, so "a," yields an empty name that fails
    // the check below. After the last item pos becomes size + 1 and the loop ends.
    for (size_t pos = 0; pos <= list.size();) {
      size_t comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      const std::string name = trim(list.substr(pos, comma - pos));
      pos = comma + 1;
      if (name != m.live.name && name != m.daily.name)
        throw std::invalid_argument("ORVANTIDE_MARKET_PROVIDER must be simulated, or " + m.live.name + ", " + m.daily.name +
                                    " or both separated by a comma (got '" + name + "')");
      // A name given twice is kept once, in first-seen order.
      if (seen.insert(name).second) m.providers.push_back(name);
    }
  }
  m.live.key = trim(env("ORVANTIDE_FINNHUB_KEY"));
  m.daily.key = trim(env("ORVANTIDE_STOOQ_KEY"));
  // Only the provider named by m.live.name requires a key; m.daily.key may stay empty.
  const bool live = std::find(m.providers.begin(), m.providers.end(), m.live.name) != m.providers.end();
  if (live && m.live.key.empty())
    throw std::invalid_argument("ORVANTIDE_FINNHUB_KEY must hold the API key when ORVANTIDE_MARKET_PROVIDER names finnhub");
  // Each byte of both keys must lie from 0x21 to 0x7e, so spaces, control characters and non-ASCII
  // bytes are refused. The message does not repeat the key.
  for (const std::string *key : {&m.live.key, &m.daily.key})
    for (char c : *key)
      if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
        throw std::invalid_argument("an API key (ORVANTIDE_FINNHUB_KEY or ORVANTIDE_STOOQ_KEY) may hold only visible ASCII characters");
  if (auto v = env("ORVANTIDE_FINNHUB_URL"); !v.empty()) m.live.base_url = provider_url("ORVANTIDE_FINNHUB_URL", v);
  if (auto v = env("ORVANTIDE_STOOQ_URL"); !v.empty()) m.daily.base_url = provider_url("ORVANTIDE_STOOQ_URL", v);
  if (auto v = env("ORVANTIDE_FINNHUB_RATE"); !v.empty())
    m.live.requests_per_minute = static_cast<double>(whole_number("ORVANTIDE_FINNHUB_RATE", v, 1, 100000));
  if (auto v = env("ORVANTIDE_STOOQ_RATE"); !v.empty())
    m.daily.requests_per_minute = static_cast<double>(whole_number("ORVANTIDE_STOOQ_RATE", v, 1, 100000));
  // Compared after trimming and lower-casing. simulated sets simulate_unknown and none clears it;
  // unset keeps the default.
  if (auto v = to_lower(trim(env("ORVANTIDE_PROVIDER_FALLBACK"))); !v.empty()) {
    if (v != "none" && v != "simulated")
      throw std::invalid_argument("ORVANTIDE_PROVIDER_FALLBACK must be none or simulated (got '" + v + "')");
    m.feed.simulate_unknown = v == "simulated";
  }
  const std::pair<const char *, int64_t *> intervals[] = {{"ORVANTIDE_PROVIDER_QUOTE_REFRESH", &m.feed.quote_refresh_ms},
                                                          {"ORVANTIDE_PROVIDER_DAILY_REFRESH", &m.feed.daily_refresh_ms},
                                                          {"ORVANTIDE_PROVIDER_NEWS_REFRESH", &m.feed.news_refresh_ms},
                                                          {"ORVANTIDE_PROVIDER_INFO_REFRESH", &m.feed.info_refresh_ms}};
  // Refresh intervals are given in seconds, from 1 up to 30 days (2592000), and stored in
  // milliseconds, so "60" becomes 60000.
  for (auto [name, dst] : intervals)
    if (auto v = env(name); !v.empty()) *dst = whole_number(name, v, 1, 30LL * 86400) * 1000;
  if (auto v = env("ORVANTIDE_PROVIDER_TIMEOUT"); !v.empty())
    m.timeout_ms = whole_number("ORVANTIDE_PROVIDER_TIMEOUT", v, 1, 120) * 1000;
  // Unlike the other intervals, this one is given in milliseconds, and 0 is allowed.
  if (auto v = env("ORVANTIDE_PROVIDER_WAIT_MS"); !v.empty())
    m.feed.wait_ms = whole_number("ORVANTIDE_PROVIDER_WAIT_MS", v, 0, 60000);
  if (auto v = env("ORVANTIDE_PROVIDER_HISTORY_YEARS"); !v.empty())
    m.feed.history_years = static_cast<int>(whole_number("ORVANTIDE_PROVIDER_HISTORY_YEARS", v, 1, 25));
  if (auto v = env("ORVANTIDE_PROVIDER_CA_FILE"); !v.empty()) {
    // Only checks that a regular file exists at the path; its content is not examined here.
    if (!std::filesystem::is_regular_file(v))
      throw std::invalid_argument("ORVANTIDE_PROVIDER_CA_FILE must be a PEM file of certificates (got '" + v + "')");
    m.ca_file = v;
  }
}
} // namespace

std::filesystem::path default_data_dir() {
  const std::string xdg = env("XDG_DATA_HOME");
  // A non-empty XDG_DATA_HOME wins over HOME.
  if (!xdg.empty()) return std::filesystem::path(xdg) / "orvantide-backend";
  const std::string home = env("HOME");
  if (home.empty()) throw std::invalid_argument("set ORVANTIDE_BACKEND_DATA, XDG_DATA_HOME or HOME");
  return std::filesystem::path(home) / ".local" / "share" / "orvantide-backend";
}

uint64_t seed_from_text(const std::string &text) {
  // Any number of up to 19 digits fits in uint64_t, so stoull cannot overflow here. "42" and "042"
  // give 42, while "42x" and a 20-digit number are hashed.
  if (!text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos)
    return std::stoull(text);
  return hash_text(text);
}

Settings settings_from_environment() {
  Settings s;
  if (auto v = env("ORVANTIDE_BACKEND_PORT"); !v.empty())
    s.server.port = static_cast<int>(whole_number("ORVANTIDE_BACKEND_PORT", v, 0, 65535));
  const std::string data = env("ORVANTIDE_BACKEND_DATA");
  s.server.data_dir = data.empty() ? default_data_dir() : std::filesystem::path(data);
  if (auto v = env("ORVANTIDE_MARKET_SEED"); !v.empty()) s.server.market_seed = seed_from_text(v);
  if (auto v = env("ORVANTIDE_LOG_LEVEL"); !v.empty()) {
    const auto level = parse_log_level(v);
    if (!level) throw std::invalid_argument("ORVANTIDE_LOG_LEVEL must be debug, info, warn, error or off");
    s.log_level = *level;
  }
  if (auto v = env("ORVANTIDE_CLIENT_DIR"); !v.empty()) {
    if (!std::filesystem::is_regular_file(std::filesystem::path(v) / "index.html"))
      throw std::invalid_argument("ORVANTIDE_CLIENT_DIR must be a folder with index.html (got '" + v + "')");
    s.server.client_dir = std::filesystem::path(v);
  }
  // The per-second rate also sets the burst: six seconds' worth but never below 20. A rate of 2
  // gives a burst of 20, and 10 gives 60. A rate of 0 yields a TokenBuckets that reports itself
  // not enabled.
  if (auto v = env("ORVANTIDE_RATE_LIMIT"); !v.empty()) {
    const auto rate = whole_number("ORVANTIDE_RATE_LIMIT", v, 0, 1000000);
    s.server.rate_limit_per_second = static_cast<double>(rate);
    s.server.rate_limit_burst = static_cast<double>(std::max<long long>(rate * 6, 20));
  }
  // Allowed from 1024 bytes up to 64 MiB.
  if (auto v = env("ORVANTIDE_WORKSPACE_MAX_BYTES"); !v.empty())
    s.server.workspace_body_limit = static_cast<size_t>(whole_number("ORVANTIDE_WORKSPACE_MAX_BYTES", v, 1024, 64LL << 20));
  // Market settings are read last, and an error there still aborts the whole call.
  market_data_from_environment(s.server.market_data);
  return s;
}

} // namespace orv
