#pragma once
// A market-data provider on loopback for the tests: the keyed REST service (under /api/v1) and the
// daily CSV download (under /q/d/l/), answering fixture files written in each provider's format.
// Each answer can be replaced per route and symbol (an error page, a 429, a hang, ...), and every
// request is recorded.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

// A fixture file under backend/tests/fixtures/providers/.
std::string provider_fixture(const std::string &relative);

struct Reply {
  Reply() = default;
  Reply(int status_, std::string body_, std::string type_ = "application/json", int delay_ms_ = 0,
        std::string retry_after_ = {})
      : status(status_), body(std::move(body_)), type(std::move(type_)), delay_ms(delay_ms_),
        retry_after(std::move(retry_after_)) {}
  int status = 200;
  std::string body;
  std::string type = "application/json";
  int delay_ms = 0;        // answer only after this long (a hang, when longer than the client waits)
  std::string retry_after; // Retry-After header, when set
};

struct SeenRequest {
  std::string route;  // "quote", "candle:D", "candle:5", "profile2", "metric", "company-news", "news", "daily"
  std::string symbol; // as sent (the daily CSV's own form, e.g. "aapl.us")
  std::string target; // path and query as sent
  std::string token;  // the X-Finnhub-Token header
};

class FakeProvider {
public:
  // `ssl`: serve HTTPS with this certificate and key (PEM files) instead of plain HTTP.
  explicit FakeProvider(std::optional<std::pair<std::string, std::string>> ssl = std::nullopt);
  ~FakeProvider();

  std::string origin() const; // http://127.0.0.1:port (https with a certificate)
  std::string rest_base() const { return origin() + "/api/v1"; }
  std::string daily_base() const { return origin() + "/q/d/l/"; }

  // Answers for AAPL from the fixtures; every other symbol is unknown to the provider.
  void use_fixtures();
  // The answer of a route for a symbol ("*": any symbol without an answer of its own).
  void set(const std::string &route, const std::string &symbol, Reply reply);
  // Every route answers this (the provider is down).
  void set_all(Reply reply);

  std::vector<SeenRequest> seen() const;
  size_t count(const std::string &route) const;
  void forget();

private:
  Reply reply_for(const std::string &route, const std::string &symbol) const;
  void answer(const std::string &route, const std::string &symbol, const httplib::Request &req, httplib::Response &res);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool ssl_ = false;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_; // "route|SYMBOL"
  std::optional<Reply> all_;
  std::vector<SeenRequest> seen_;
};

} // namespace orvtest
