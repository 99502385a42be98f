/*
 * Serves imitation market-data endpoints over HTTP, or HTTPS when given a certificate and key, on
 * a loopback port from a background thread. Each request becomes a route key ("quote",
 * "candle:<resolution>", "daily" and so on) plus a symbol. It is logged in seen_ and answered from
 * a "route|symbol" table, which falls back to "route|*" and then to a 404, unless set_all has put
 * one reply over every route. use_fixtures fills the table and tests override entries with set.
 * Handlers run on server threads, so all shared state goes through mutex_.
 */
#include "fake_provider.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvtest {

// The base directory comes from the ORVANTIDE_PROVIDER_FIXTURES macro. Reading in binary keeps
// line endings as written, and a missing file throws so the test fails instead of serving an empty
// body.
std::string provider_fixture(const std::string &relative) {
  const std::filesystem::path file = std::filesystem::path(ORVANTIDE_PROVIDER_FIXTURES) / relative;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

FakeProvider::FakeProvider(std::optional<std::pair<std::string, std::string>> ssl) {
  if (ssl) {
    server_ = std::make_unique<httplib::SSLServer>(ssl->first.c_str(), ssl->second.c_str());
    ssl_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // A missing parameter becomes the empty string, so the lookup falls through to the "*" entry
  // unless a reply was set for the empty symbol.
  auto symbol_param = [](const httplib::Request &req, const char *name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
  };
  const std::pair<const char *, const char *> routes[] = {{"/api/v1/quote", "quote"},
                                                          {"/api/v1/stock/profile2", "profile2"},
                                                          {"/api/v1/stock/metric", "metric"},
                                                          {"/api/v1/company-news", "company-news"},
                                                          {"/api/v1/news", "news"}};
  // The route name is copied into a std::string because the handler outlives the local routes
  // array.
  for (const auto &[path, name] : routes) {
    const std::string route = name;
    server_->Get(path, [this, route, symbol_param](const httplib::Request &req, httplib::Response &res) {
      answer(route, symbol_param(req, "symbol"), req, res);
    });
  }
  // The resolution is part of the key, so resolution=5 gives route "candle:5` and each resolution
  // has its own answers.
  server_->Get("/api/v1/stock/candle", [this, symbol_param](const httplib::Request &req, httplib::Response &res) {
    answer("candle:" + symbol_param(req, "resolution"), symbol_param(req, "symbol"), req, res);
  });
  // This download names its symbol in the "s" parameter, not "symbol".
  server_->Get("/q/d/l/", [this, symbol_param](const httplib::Request &req, httplib::Response &res) {
    answer("daily", symbol_param(req, "s"), req, res);
  });
  // Binding before the thread starts means port_, and so origin(), is valid as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake provider cannot listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls at most 500 times 2 ms, about one second, for the listener to start, and goes on either
  // way.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  use_fixtures();
}

FakeProvider::~FakeProvider() {
  // Setting stopping_ first lets a handler inside a long delay leave within 10 ms, so stop() and
  // join() do not wait out the whole delay.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeProvider::origin() const { return std::string(ssl_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

void FakeProvider::use_fixtures() {
  std::lock_guard lock(mutex_);
  // Clearing the table and all_ also drops every override a test made with set or set_all.
  replies_.clear();
  all_.reset();
  auto json_file = [](const std::string &name) { return Reply{200, provider_fixture("finnhub/" + name), "application/json"}; };
  replies_["quote|AAPL"] = json_file("quote_aapl.json");
  replies_["quote|*"] = json_file("quote_unknown.json");
  replies_["candle:D|AAPL"] = json_file("candle_daily_aapl.json");
  replies_["candle:D|*"] = Reply{200, R"({"s":"no_data"})"};
  replies_["candle:5|AAPL"] = json_file("candle_5_aapl.json");
  replies_["candle:15|AAPL"] = json_file("candle_15_aapl.json");
  // The chained assignment gives both resolutions the same no-data reply.
  replies_["candle:5|*"] = replies_["candle:15|*"] = Reply{200, R"({"s":"no_data"})"};
  replies_["profile2|AAPL"] = json_file("profile_aapl.json");
  replies_["profile2|*"] = json_file("profile_unknown.json");
  replies_["metric|AAPL"] = json_file("metric_aapl.json");
  replies_["metric|*"] = Reply{200, R"({"metric":{},"metricType":"all","series":{}})"};
  replies_["company-news|AAPL"] = json_file("company_news_aapl.json");
  replies_["company-news|*"] = Reply{200, "[]"};
  replies_["news|*"] = json_file("general_news.json");
  replies_["daily|aapl.us"] = Reply{200, provider_fixture("stooq/aapl.us.csv"), "text/csv"};
  replies_["daily|*"] = Reply{200, provider_fixture("stooq/no_data.txt"), "text/plain"};
}

void FakeProvider::set(const std::string &route, const std::string &symbol, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[route + "|" + symbol] = std::move(reply);
}

void FakeProvider::set_all(Reply reply) {
  std::lock_guard lock(mutex_);
  all_ = std::move(reply);
}

// Runs only with mutex_ already held by answer, so it takes no lock itself. For example, "quote"
// with "MSFT" has no key of its own and gets "quote|*", while an unlisted route such as "candle:W"
// gets the 404.
Reply FakeProvider::reply_for(const std::string &route, const std::string &symbol) const {
  if (all_) return *all_;
  auto it = replies_.find(route + "|" + symbol);
  if (it == replies_.end()) it = replies_.find(route + "|*");
  return it == replies_.end() ? Reply{404, R"({"error":"no such route"})"} : it->second;
}

// The choice is made under the lock, and the delay and response run outside it, so a hanging reply
// does not block other requests or seen().
void FakeProvider::answer(const std::string &route, const std::string &symbol, const httplib::Request &req,
                          httplib::Response &res) {
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the reply is chosen, so requests answered by set_all or the
    // 404 are counted too.
    seen_.push_back({route, symbol, req.target, req.get_header_value("X-Finnhub-Token")});
    reply = reply_for(route, symbol);
  }
  // The delay runs in 10 ms steps and is rounded up, so 25 ms waits 30 ms.
  for (int waited = 0; waited < reply.delay_ms && !stopping_; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  res.status = reply.status;
  if (!reply.retry_after.empty()) res.set_header("Retry-After", reply.retry_after);
  res.set_content(reply.body, reply.type.c_str());
}

// Returns a copy, so the caller can inspect it while handlers keep appending.
std::vector<SeenRequest> FakeProvider::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Counts by exact route only, for any symbol; "candle:D" and "candle:5" are counted apart.
size_t FakeProvider::count(const std::string &route) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto &s : seen_) n += s.route == route ? 1 : 0;
  return n;
}

// Only the log is cleared; configured replies stay.
void FakeProvider::forget() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

} // namespace orvtest
