/*
 * Sets up and runs the HTTP backend. It provides the shared request helpers: the JSON envelope and
 * error bodies, body and query parsing, and a small LRU response cache. AppCore::route checks the
 * bearer session and the per-user rate limit before any handler runs. Server::bind must run before
 * run(): it prepares the data folder and database, builds the services in dependency order,
 * installs the library hooks and registers every route group, with the catch-all client GET last.
 * Request timing and the signed-in user live in thread-local values that the pre-routing hook
 * resets, the route wrapper fills and the logger reads back.
 */
#include "http/server.hpp"

#include "auth/crypto.hpp"
#include "http/app.hpp"
#include "market/import.hpp"
#include "util/json_depth.hpp"
#include "util/log.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace orv {

// ---------------------------------------------------------------------------------------------
// Helpers

std::shared_ptr<const std::string> ResponseCache::get_or_make(const std::string &key,
                                                              const std::function<std::string()> &make) {
  {
    // The lock is held only for the lookup, and make() runs outside it, so a slow builder does not
    // block other keys. Two threads that miss on the same key may both build it.
    std::lock_guard lock(mutex_);
    auto it = items_.find(key);
    if (it != items_.end()) {
      // splice moves the key's list node to the front in constant time and keeps the iterator
      // stored in items_ valid, marking the key most recently used.
      order_.splice(order_.begin(), order_, it->second.second);
      return it->second.first;
    }
  }
  auto value = std::make_shared<const std::string>(make());
  std::lock_guard lock(mutex_);
  // If another thread stored the key while make() ran, that value is returned and this one is
  // dropped, so every caller of one key shares one string.
  if (items_.count(key)) return items_[key].first;
  order_.push_front(key);
  items_[key] = {value, order_.begin()};
  // The back of order_ is the least recently used key. With capacity 2 holding A and B, where A
  // was touched last, adding C evicts B.
  while (items_.size() > capacity_) {
    items_.erase(order_.back());
    order_.pop_back();
  }
  return value;
}

// Every successful answer has the shape {"success": true, "data": ...}; handlers build on this
// rather than writing the keys themselves.
json envelope(json data) { return {{"success", true}, {"data", std::move(data)}}; }

void send_text_json(httplib::Response &res, const std::string &body) {
  res.set_content(body, "application/json; charset=utf-8");
}

// The replace error handler turns invalid UTF-8 in strings into U+FFFD instead of throwing, so one
// stray byte cannot make the dump fail.
void send_json(httplib::Response &res, const json &body, int status) {
  res.status = status;
  send_text_json(res, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Retry-After is sent only for errors that carry a positive wait, such as the rate limit. The
// body's code and the HTTP status both come from the ApiError.
void send_error(httplib::Response &res, const ApiError &e) {
  if (e.retry_after_s() > 0) res.set_header("Retry-After", std::to_string(e.retry_after_s()));
  send_json(res, {{"success", false}, {"error", e.what()}, {"code", e.code()}}, e.status());
}

// The checks run in order: size first so an oversized body is never scanned, then emptiness, then
// a depth pre-scan capped at 64 levels before the real parse. Parsing with exceptions off yields a
// discarded value instead of throwing.
json parse_json_body(const httplib::Request &req, size_t limit) {
  if (req.body.size() > limit)
    throw payload_too_large("The request body is larger than " + std::to_string(limit) + " bytes.");
  if (req.body.empty()) throw bad_request("The request body is empty; a JSON object is expected.");
  if (json_nested_deeper_than(req.body, 64)) throw bad_request("The JSON body is nested too deeply.");
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) throw bad_request("The request body is not valid JSON.");
  return j;
}

// An explicit null counts as missing, so {"name": null} gets the "is required" message rather than
// "must be a string".
std::string string_field(const json &body, const char *name) {
  if (!body.is_object()) throw bad_request("The request body must be a JSON object.");
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) throw bad_request(std::string("Field '") + name + "' is required.");
  if (!it->is_string()) throw bad_request(std::string("Field '") + name + "' must be a string.");
  return it->get<std::string>();
}

// An absent parameter and one given as "name=" both come back as "", which callers treat as not
// given.
std::string text_param(const httplib::Request &req, const char *name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// The whole text must be consumed, so "12abc" is rejected. stoll throws on "abc" or overflow, and
// the catch sets used to 0 so those fail the same check. Example: lo 1, hi 500, "0" gives a 400,
// while an empty value gives the fallback.
int64_t int_param(const httplib::Request &req, const char *name, int64_t fallback, int64_t lo, int64_t hi) {
  const std::string t = text_param(req, name);
  if (t.empty()) return fallback;
  int64_t v = 0;
  size_t used = 0;
  try {
    v = std::stoll(t, &used);
  } catch (...) {
    used = 0;
  }
  if (used != t.size() || v < lo || v > hi)
    throw bad_request(std::string("Query parameter '") + name + "' must be a whole number from " + std::to_string(lo) +
                      " to " + std::to_string(hi) + ".");
  return v;
}

// isfinite also rejects "inf" and "nan", which stod would otherwise accept as complete numbers.
std::optional<double> number_param(const httplib::Request &req, const char *name) {
  const std::string t = text_param(req, name);
  if (t.empty()) return std::nullopt;
  double v = 0;
  size_t used = 0;
  try {
    v = std::stod(t, &used);
  } catch (...) {
    used = 0;
  }
  if (used != t.size() || !std::isfinite(v))
    throw bad_request(std::string("Query parameter '") + name + "' must be a number.");
  return v;
}

// Decodes an application/x-www-form-urlencoded body. On a duplicate key, emplace keeps the first
// value.
std::unordered_map<std::string, std::string> parse_form(const std::string &body) {
  std::unordered_map<std::string, std::string> out;
  auto decode = [](const std::string &s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') r += ' ';
      else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        // Two hex digits become one byte, so "a%20b" decodes to "a b". An incomplete escape such
        // as a trailing "%2" is kept literally.
        r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else r += s[i];
    }
    return r;
  };
  size_t pos = 0;
  // The <= bound lets the text after the last '&', or the whole body when there is none, be read.
  // Setting pos to amp + 1 past the end then stops the loop.
  while (pos <= body.size()) {
    size_t amp = body.find('&', pos);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(pos, amp - pos);
    // Empty pairs, as in "a=1&&b=2" or a trailing '&', are skipped.
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      const std::string k = decode(pair.substr(0, eq));
      // A pair without '=' becomes a key with an empty value, because substr(0, npos) takes the
      // whole pair as the key.
      const std::string v = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
      out.emplace(k, v);
    }
    pos = amp + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// AppCore

MarketMoment AppCore::moment() { return market_moment(now()); }

// Combines the minute number with the market generation. Example: now = 125000 ms is minute 2, and
// generation 5 gives 2 * 4096 + 5 = 8197. The key changes each minute and each time the generation
// changes.
int64_t AppCore::cache_key() { return (now() / 60000) * 4096 + static_cast<int64_t>(market->generation() % 4096); }

std::shared_ptr<const std::string> AppCore::cached(const std::string &key, const std::function<std::string()> &make) {
  // Entries from an earlier minute or generation are never hit again; they simply age out of the
  // LRU.
  return cache.get_or_make(std::to_string(cache_key()) + "|" + key, make);
}

// Callers are serialized by the mutex, and checks closer than 2 s apart are skipped unless forced,
// so frequent route calls load candles at most once per window.
void AppCore::sync_imports(bool force) {
  std::lock_guard lock(import_mutex);
  const auto t = std::chrono::steady_clock::now();
  if (!force && t - import_checked < std::chrono::seconds(2)) return;
  import_checked = t;
  auto conn = pool->acquire();
  // import_seen is passed in, and the newest imported candle time comes back; only a changed value
  // is logged and stored.
  const int64_t newest = load_imported_candles(*conn, *market, import_seen);
  if (newest != import_seen) {
    if (import_seen != 0 || newest != 0) Log::info("imports.loaded", {{"through", newest}});
    import_seen = newest;
  }
}

namespace {
// These are read back by the logger on the same worker thread. The pre-routing hook resets them so
// values from an earlier request on this thread never leak into the log.
thread_local std::chrono::steady_clock::time_point t_request_start;
thread_local int64_t t_request_user = 0;

bool allowed_origin(const std::string &origin) {
  static const std::regex local(R"(^http://(localhost|127\.0\.0\.1)(:[0-9]{1,5})?$)");
  return origin == "app://localhost" || std::regex_match(origin, local);
}

// A client X-Request-Id is echoed only if it is 1 to 128 characters from this set; otherwise the
// server generates one.
bool valid_request_id(const std::string &id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':')) return false;
  return true;
}

// Used by the HTTP-layer error hook to give library-generated errors the same code strings that
// ApiError uses.
const char *status_code_name(int status) {
  switch (status) {
  case 400: return "bad_request";
  case 401: return "unauthorized";
  case 403: return "forbidden";
  case 404: return "not_found";
  case 405: return "method_not_allowed";
  case 413: return "payload_too_large";
  case 429: return "rate_limited";
  default: return status >= 500 ? "internal" : "error";
  }
}

const char *status_message(int status) {
  switch (status) {
  case 400: return "The request could not be read.";
  case 401: return "Sign in first: this request needs a valid session token.";
  case 404: return "No such resource.";
  case 413: return "The request body is too large.";
  case 429: return "Too many requests.";
  default: return status >= 500 ? "Internal server error." : "The request failed.";
  }
}
} // namespace

void AppCore::route(const std::string &method, const std::string &pattern, Access access, Handler handler) {
  // Wraps each handler so that auth, rate limiting and error conversion happen the same way for
  // every route registered through here.
  auto wrapped = [this, access, handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
    RequestCtx ctx{req, res, std::nullopt};
    try {
      if (access == Access::User) {
        const std::string h = req.get_header_value("Authorization");
        std::string token;
        // Only "Bearer " or "bearer " is accepted. A header of exactly seven characters leaves the
        // token empty, which fails the session lookup with the "send the session token" message.
        if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) token = h.substr(7);
        auto s = auth->session(token);
        if (!s) throw unauthorized(token.empty() ? "Sign in first: send the session token as a bearer token."
                                                 : "The session token is invalid or has expired.");
        ctx.user = s->user;
        // Recorded for the request logger, which adds the user id to the access line.
        t_request_user = s->user.id;
        int64_t wait_ms = 0;
        // The bucket is keyed by user id, so all sessions of one user share one limit. The wait is
        // rounded up to whole seconds: 1500 ms gives 2 and 1 ms gives 1.
        if (!buckets->take("user:" + std::to_string(s->user.id), wait_ms))
          throw too_many_requests("Too many requests. Slow down and try again shortly.", (wait_ms + 999) / 1000);
      }
      handler(ctx);
    } catch (const ApiError &e) {
      send_error(res, e);
    } catch (const std::exception &e) {
      Log::error("request.failed", {{"method", req.method}, {"path", req.path}, {"error", e.what()}});
      send_error(res, ApiError(500, "internal", "Internal server error."));
    }
  };
  // Only GET and POST can be registered here; any other method fails at registration, not at
  // request time.
  if (method == "GET") http.Get(pattern, wrapped);
  else if (method == "POST") http.Post(pattern, wrapped);
  else throw std::logic_error("unsupported method " + method);
}

// ---------------------------------------------------------------------------------------------
// Server

struct Server::App : AppCore {};

Server::Server(ServerConfig config) : app_(std::make_unique<App>()) {
  // crypto::init runs before any service exists. The clock comes from the config when given,
  // otherwise it is the system clock.
  crypto::init();
  app_->config = std::move(config);
  app_->clock = app_->config.clock ? app_->config.clock : std::make_shared<SystemClock>();
}

// Stopping in the destructor halts both the listener and the market feed before their objects go
// away.
Server::~Server() { stop(); }

Market &Server::market() { return *app_->market; }
const ServerConfig &Server::config() const { return app_->config; }

namespace {
const char *mime_type(const std::string &ext) {
  static const std::pair<const char *, const char *> types[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".map", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".ico", "image/x-icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"}, {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"}};
  // The lookup is an exact, case-sensitive match on the extension, so ".PNG" falls through to
  // application/octet-stream.
  for (auto &[e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}
} // namespace

// Sends a file of the built client, or its index.html for a client route (a path whose last part
// has no extension). Files are sent as they are, without compressing them on the fly: on loopback
// that is faster than compressing a large bundle for every request.
bool serve_client_file(const std::filesystem::path &root, const std::string &url_path, httplib::Response &res) {
  std::filesystem::path rel;
  size_t pos = 1;
  // Splits the URL path after its leading '/' into parts. ".." and parts with a backslash or NUL
  // reject the request, while "." and empty parts are dropped, so "/a//./b" becomes a/b.
  while (pos <= url_path.size()) {
    size_t slash = url_path.find('/', pos);
    if (slash == std::string::npos) slash = url_path.size();
    const std::string part = url_path.substr(pos, slash - pos);
    if (part == ".." || part.find('\\') != std::string::npos || part.find('\0') != std::string::npos) return false;
    if (!part.empty() && part != ".") rel /= part;
    pos = slash + 1;
  }
  std::filesystem::path file = root / rel;
  std::error_code ec;
  // An empty rel, which is the path "/", never counts as a file and so falls through to
  // index.html.
  const bool is_file = !rel.empty() && std::filesystem::is_regular_file(file, ec);
  if (!is_file) {
    // Example: "/missing.js" ends as a 404, while "/settings/profile" is answered with index.html.
    if (rel.has_extension()) return false; // a missing asset, not a client route
    file = root / "index.html";
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // The whole file is read into memory. The shared_ptr captured by the provider keeps it alive
  // until the library has finished sending.
  auto data = std::make_shared<std::string>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only real files under the top-level assets folder get year-long immutable caching. index.html,
  // including the route fallback, and other files revalidate every time.
  const bool hashed_asset = is_file && rel.begin() != rel.end() && *rel.begin() == "assets";
  res.set_header("Cache-Control", hashed_asset ? "public, max-age=31536000, immutable" : "no-cache");
  res.set_content_provider(data->size(), mime_type(file.extension().string()),
                           [data](size_t offset, size_t length, httplib::DataSink &sink) {
                             sink.write(data->data() + offset, length);
                             return true;
                           });
  return true;
}

namespace {
void register_base_routes(AppCore &app) {
  // Liveness probe for scripts; outside "/api", where every path needs a session.
  app.route("GET", "/health", Access::Public, [&app](RequestCtx &c) {
    // Public access skips the session check and the per-user rate limit.
    send_json(c.res, envelope({{"status", "ok"}, {"time", app.now()}}));
  });

  // Release manifests: <data>/releases/<target>/latest.json.
  app.http.Get(R"(/update/([^/]+)/latest\.json)", [&app](const httplib::Request &req, httplib::Response &res) {
    // A target is lowercase letters, digits and underscores in hyphen-separated segments, with no
    // dot or slash, so it stays one folder name under releases.
    static const std::regex target_re(R"(^[a-z0-9][a-z0-9_]*(-[a-z0-9_]+)*$)");
    const std::string target = req.matches[1];
    if (target.size() > 64 || !std::regex_match(target, target_re)) {
      send_error(res, not_found("No release for this target."));
      return;
    }
    const auto file = app.config.data_dir / "releases" / target / "latest.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      send_error(res, not_found("No release for this target."));
      return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    res.set_header("Cache-Control", "no-cache");
    // The manifest is sent as the stored bytes, without being parsed or checked as JSON.
    send_text_json(res, text.str());
  });

  // Release packages beside their manifest: <data>/releases/<target>/<file>, streamed from disk.
  app.http.Get(R"(/update/([^/]+)/([^/]+))", [&app](const httplib::Request &req, httplib::Response &res) {
    static const std::regex target_re(R"(^[a-z0-9][a-z0-9_]*(-[a-z0-9_]+)*$)");
    // A name must start with a letter or digit, so "." and ".." cannot match. latest.json is
    // refused here so it is served only by the manifest route above.
    static const std::regex file_re(R"(^[A-Za-z0-9][A-Za-z0-9._-]*$)");
    const std::string target = req.matches[1];
    const std::string name = req.matches[2];
    if (target.size() > 64 || name.size() > 128 || !std::regex_match(target, target_re) ||
        !std::regex_match(name, file_re) || name == "latest.json") {
      send_error(res, not_found("No such release file."));
      return;
    }
    const auto file = app.config.data_dir / "releases" / target / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      send_error(res, not_found("No such release file."));
      return;
    }
    // The size is taken before streaming because the content provider needs the total length up
    // front.
    const auto size = std::filesystem::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) {
      send_error(res, not_found("No such release file."));
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink &sink) {
                               // Each call seeks to the requested offset and reads at most 64 KiB,
                               // so memory per download stays bounded. clear() resets the eof or
                               // fail state left by an earlier read.
                               char buffer[65536];
                               in->clear();
                               in->seekg(static_cast<std::streamoff>(offset));
                               const auto n = std::min(length, sizeof(buffer));
                               in->read(buffer, static_cast<std::streamsize>(n));
                               // Returning false when nothing could be read ends the response
                               // instead of sending short data.
                               if (in->gcount() <= 0) return false;
                               sink.write(buffer, static_cast<size_t>(in->gcount()));
                               return true;
                             });
  });

  // Preflight for every path.
  app.http.Options(R"(.*)", [](const httplib::Request &req, httplib::Response &res) {
    const std::string origin = req.get_header_value("Origin");
    // Preflights without an Origin, or from an allowed one, get 204; the CORS headers themselves
    // are added by the post-routing hook.
    if (!origin.empty() && !allowed_origin(origin)) {
      send_error(res, ApiError(403, "forbidden", "This origin may not call the backend."));
      return;
    }
    res.status = 204;
  });
}
} // namespace

int Server::bind() {
  AppCore &app = *app_;
  const ServerConfig &cfg = app.config;
  // The folder holds password hashes and session hashes: readable by the user only.
  if (std::filesystem::create_directories(cfg.data_dir))
    std::filesystem::permissions(cfg.data_dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::filesystem::create_directories(cfg.data_dir / "releases");
  const auto db_file = cfg.data_dir / "orvantide.db";
  {
    // This connection is scoped so it is closed once migrations finish, before the pool opens its
    // own connections.
    db::Connection conn(db_file);
    const int applied = db::migrate(conn, db::builtin_migrations());
    if (applied > 0) Log::info("database.migrated", {{"file", db_file.string()}, {"applied", applied}});
  }
  // The pool holds two more connections than there are worker threads.
  app.pool = std::make_unique<db::Pool>(db_file, cfg.threads + 2);
  // The services are built in this order because each one takes references to those built before
  // it.
  app.market = std::make_unique<Market>(cfg.market_seed, Universe::builtin(), *app.clock);
  app.content = std::make_unique<Content>(*app.market);
  app.signals = std::make_unique<SignalEngine>(*app.market, *app.content);
  app.auth = std::make_unique<AuthService>(*app.pool, *app.clock, cfg.auth);
  app.calls = std::make_unique<CallsStore>(*app.pool, *app.market);
  app.workspace = std::make_unique<WorkspaceStore>(*app.pool);
  app.analyses = std::make_unique<AnalysesStore>(*app.pool);
  app.buckets = std::make_unique<TokenBuckets>(*app.clock, cfg.rate_limit_per_second, cfg.rate_limit_burst);
  // Forced so imported candles are loaded before the first request rather than after the 2 s
  // throttle.
  app.sync_imports(true);
  if (!cfg.market_data.providers.empty()) {
    providers::FeedSettings feed = cfg.market_data.feed;
    for (const std::string *key : {&cfg.market_data.live.key, &cfg.market_data.daily.key}) // blanked out of the log
      if (!key->empty()) feed.secrets.push_back(*key);
    app.feed = std::make_unique<providers::MarketFeed>(providers::make_providers(cfg.market_data), std::move(feed),
                                                       *app.market, *app.pool, *app.clock);
    app.feed->start();
    Log::info("market_data.providers", {{"providers", app.feed->names()},
                                        {"unknownSymbols", cfg.market_data.feed.simulate_unknown ? "simulated" : "not found"}});
  }

  httplib::Server &http = app.http;
  const size_t threads = cfg.threads;
  // Requests are handled on cfg.threads worker threads.
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_tcp_nodelay(true);
  // One server per port. The library's default sets SO_REUSEPORT, which would let a second copy
  // listen on the same port and silently take part of the requests (and of the users' sessions).
  auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
  http.set_socket_options([listening](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<void *>(&yes), sizeof(yes));
    *listening = sock;
  });
  // A connection serves up to 1000 requests and closes after 5 s idle. Reads and writes time out
  // after 15 s.
  http.set_keep_alive_max_count(1000);
  http.set_keep_alive_timeout(5);
  http.set_read_timeout(15);
  http.set_write_timeout(15);
  // The library's cap sits 1024 bytes above the largest route limit, so a body just over a route's
  // limit still reaches the handler and gets its specific 413 message.
  http.set_payload_max_length(std::max({cfg.json_body_limit, cfg.workspace_body_limit, cfg.form_body_limit}) + 1024);

  http.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
    t_request_start = std::chrono::steady_clock::now();
    t_request_user = 0;
    // Unhandled lets routing continue to the registered handlers.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Errors raised by the HTTP layer itself (no route, body too large, unreadable request) get
  // the same JSON form as those of the handlers.
  http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    // Responses that already have a body, such as ApiError answers, are kept; only bodyless
    // library errors like an unmatched route are filled in.
    if (!res.body.empty()) return;
    send_json(res, {{"success", false}, {"error", status_message(res.status)}, {"code", status_code_name(res.status)}},
              res.status);
  });
  // Catches exceptions from handlers registered directly on http, which bypass AppCore::route's
  // own try block.
  http.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception &e) {
      what = e.what();
    } catch (...) {
    }
    Log::error("request.failed", {{"method", req.method}, {"path", req.path}, {"error", what}});
    send_error(res, ApiError(500, "internal", "Internal server error."));
  });

  http.set_post_routing_handler([](const httplib::Request &req, httplib::Response &res) {
    const std::string origin = req.get_header_value("Origin");
    // CORS headers go only to allowed origins. Vary is set on every answer so caches keep
    // per-origin variants apart.
    if (!origin.empty() && allowed_origin(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "Authorization, X-Request-Id, Content-Type, Accept");
      res.set_header("Access-Control-Expose-Headers", "X-Request-Id, Retry-After");
      res.set_header("Access-Control-Max-Age", "600");
    }
    res.set_header("Vary", "Origin");
    std::string rid = req.get_header_value("X-Request-Id");
    // Example: "abc 1" contains a space, so it is replaced by "srv-" plus a random hex suffix.
    if (!valid_request_id(rid)) rid = "srv-" + crypto::random_hex(8);
    res.set_header("X-Request-Id", rid);
    res.set_header("X-Content-Type-Options", "nosniff");
    // API answers default to no-store unless the handler set its own Cache-Control.
    if (req.path.rfind("/api/", 0) == 0 && !res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
  });

  http.set_logger([](const httplib::Request &req, const httplib::Response &res) {
    // The level is checked first so the field object is not built when this line would not be
    // written.
    if (!Log::enabled(res.status >= 500 ? LogLevel::Error : LogLevel::Info)) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_request_start).count();
    json fields = {{"method", req.method},
                   {"path", req.path}, // never the query or body: they may carry secrets
                   {"status", res.status},
                   {"ms", std::round(ms * 100) / 100},
                   {"bytes", res.body.size()},
                   {"requestId", res.get_header_value("X-Request-Id")},
                   {"remote", req.remote_addr}};
    // Set only on requests that passed a user session in the route wrapper; public routes log no
    // user.
    if (t_request_user) fields["user"] = t_request_user;
    Log::write(res.status >= 500 ? LogLevel::Error : LogLevel::Info, "request", fields);
  });

  // A client folder without index.html stops startup, instead of every page route answering 404
  // later.
  if (cfg.client_dir && !std::filesystem::is_regular_file(*cfg.client_dir / "index.html"))
    throw std::runtime_error("the client folder " + cfg.client_dir->string() + " has no index.html");

  // The route groups are registered before the catch-all GET, which must come last so their
  // specific patterns are tried first.
  register_base_routes(app);
  register_auth_routes(app);
  register_market_routes(app);
  register_user_routes(app);
  register_ai_trading_routes(app);
  register_ai_routes(app);
  register_workspace_ai_routes(app);

  // Unknown API paths get JSON; other paths are the client's files, or its page for its routes.
  const auto client_dir = cfg.client_dir;
  http.Get(R"(/(.*))", [client_dir](const httplib::Request &req, httplib::Response &res) {
    // /api/ and /update/ paths never fall through to the client files, so unknown API paths get
    // JSON 404s.
    if (!client_dir || req.path.rfind("/api/", 0) == 0 || req.path.rfind("/update/", 0) == 0 ||
        !serve_client_file(*client_dir, req.path, res))
      send_error(res, not_found("No such resource."));
  });

  int port = cfg.port;
  if (port == 0) {
    // Port 0 lets the system choose a free port, and the chosen one is returned.
    port = http.bind_to_any_port(cfg.host);
    if (port <= 0) throw std::runtime_error("cannot listen on " + cfg.host);
  } else if (!http.bind_to_port(cfg.host, port)) {
    throw std::runtime_error("cannot listen on " + cfg.host + ":" + std::to_string(port) +
                             " (is another server running on that port?)");
  }
  // The library listens with a queue of 5 pending connections: a page opening a dozen at once had
  // some of them dropped and retried a second later. Listening again only lengthens the queue.
  if (*listening != INVALID_SOCKET) ::listen(*listening, SOMAXCONN);
  // The actual port is stored so that port() reports it even when the system chose it.
  app.config.port = port;
  return port;
}

// Blocks serving requests until stop() is called; bind() must have succeeded first.
bool Server::run() { return app_->http.listen_after_bind(); }
void Server::stop() {
  // Each step checks its own state, so calling stop() again, as the destructor does, is harmless.
  if (app_->http.is_running()) app_->http.stop();
  if (app_->feed) app_->feed->stop();
}
bool Server::running() const { return app_->http.is_running(); }
int Server::port() const { return app_->config.port; }

} // namespace orv
