#pragma once
// Internal state shared by the route handlers.
#include "auth/auth.hpp"
#include "db/db.hpp"
#include "http/errors.hpp"
#include "http/server.hpp"
#include "market/content.hpp"
#include "market/market.hpp"
#include "market/providers/feed.hpp"
#include "market/signals.hpp"
#include "store/analyses.hpp"
#include "store/calls.hpp"
#include "store/workspace.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orv {

using json = nlohmann::json;

// Rendered answers of user-independent requests, kept for the minute in which they were made.
class ResponseCache {
public:
  explicit ResponseCache(size_t capacity) : capacity_(capacity) {}
  std::shared_ptr<const std::string> get_or_make(const std::string &key, const std::function<std::string()> &make);

private:
  std::mutex mutex_;
  size_t capacity_;
  std::list<std::string> order_;
  std::unordered_map<std::string, std::pair<std::shared_ptr<const std::string>, std::list<std::string>::iterator>> items_;
};

// One computed value per market minute.
template <typename T> class MinuteValue {
public:
  std::shared_ptr<const T> get(int64_t key, const std::function<T()> &make) {
    {
      std::lock_guard lock(mutex_);
      if (value_ && key_ == key) return value_;
    }
    auto made = std::make_shared<const T>(make());
    std::lock_guard lock(mutex_);
    key_ = key;
    value_ = made;
    return made;
  }

private:
  std::mutex mutex_;
  int64_t key_ = 0;
  std::shared_ptr<const T> value_;
};

struct RequestCtx {
  const httplib::Request &req;
  httplib::Response &res;
  std::optional<User> user;
};

enum class Access { Public, User };

struct AppCore {
  ServerConfig config;
  std::shared_ptr<const Clock> clock;
  std::unique_ptr<db::Pool> pool;
  std::unique_ptr<Market> market;
  std::unique_ptr<Content> content;
  std::unique_ptr<SignalEngine> signals;
  std::unique_ptr<AuthService> auth;
  std::unique_ptr<CallsStore> calls;
  std::unique_ptr<WorkspaceStore> workspace;
  std::unique_ptr<AnalysesStore> analyses;
  std::unique_ptr<providers::MarketFeed> feed; // outside market data; null for the simulation alone
  httplib::Server http;
  std::unique_ptr<TokenBuckets> buckets;
  ResponseCache cache{2048};
  MinuteValue<TerminalScan> scan_cache;
  MinuteValue<std::vector<WhaleTransaction>> whale_cache;
  MinuteValue<std::vector<InsiderTrade>> insider_cache;

  std::mutex import_mutex;
  int64_t import_seen = 0;
  std::chrono::steady_clock::time_point import_checked{};

  using Handler = std::function<void(RequestCtx &)>;
  void route(const std::string &method, const std::string &pattern, Access access, Handler handler);

  int64_t now() const { return clock->now_ms(); }
  MarketMoment moment();
  // Minute of the clock combined with the import generation: the key of everything cached.
  int64_t cache_key();
  void sync_imports(bool force = false);
  std::shared_ptr<const std::string> cached(const std::string &key, const std::function<std::string()> &make);
};

// Helpers for handlers.
json envelope(json data);
void send_json(httplib::Response &res, const json &body, int status = 200);
void send_text_json(httplib::Response &res, const std::string &body);
void send_error(httplib::Response &res, const ApiError &e);
json parse_json_body(const httplib::Request &req, size_t limit);
// A required text field of a JSON object body; 400 when the body is not an object or the field is
// missing or not a string.
std::string string_field(const json &body, const char *name);
// A query parameter as an integer within [lo, hi]; `fallback` when absent or empty.
int64_t int_param(const httplib::Request &req, const char *name, int64_t fallback, int64_t lo, int64_t hi);
std::optional<double> number_param(const httplib::Request &req, const char *name);
std::string text_param(const httplib::Request &req, const char *name);
// Parses an application/x-www-form-urlencoded body.
std::unordered_map<std::string, std::string> parse_form(const std::string &body);

void register_auth_routes(AppCore &app);
void register_market_routes(AppCore &app);
void register_user_routes(AppCore &app);
void register_ai_trading_routes(AppCore &app);
void register_ai_routes(AppCore &app);
void register_workspace_ai_routes(AppCore &app);

} // namespace orv
