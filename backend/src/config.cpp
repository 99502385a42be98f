#include "config.hpp"

#include "util/random.hpp"

#include <cstdlib>
#include <stdexcept>

namespace orv {

namespace {
std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

long long whole_number(const char *name, const std::string &text, long long lo, long long hi) {
  size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used != text.size() || v < lo || v > hi)
    throw std::invalid_argument(std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + " (got '" + text + "')");
  return v;
}
} // namespace

std::filesystem::path default_data_dir() {
  const std::string xdg = env("XDG_DATA_HOME");
  if (!xdg.empty()) return std::filesystem::path(xdg) / "orvantide-backend";
  const std::string home = env("HOME");
  if (home.empty()) throw std::invalid_argument("set ORVANTIDE_BACKEND_DATA, XDG_DATA_HOME or HOME");
  return std::filesystem::path(home) / ".local" / "share" / "orvantide-backend";
}

uint64_t seed_from_text(const std::string &text) {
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
  if (auto v = env("ORVANTIDE_RATE_LIMIT"); !v.empty()) {
    const auto rate = whole_number("ORVANTIDE_RATE_LIMIT", v, 0, 1000000);
    s.server.rate_limit_per_second = static_cast<double>(rate);
    s.server.rate_limit_burst = static_cast<double>(std::max<long long>(rate * 6, 20));
  }
  if (auto v = env("ORVANTIDE_WORKSPACE_MAX_BYTES"); !v.empty())
    s.server.workspace_body_limit = static_cast<size_t>(whole_number("ORVANTIDE_WORKSPACE_MAX_BYTES", v, 1024, 64LL << 20));
  return s;
}

} // namespace orv
