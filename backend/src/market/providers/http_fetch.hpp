#pragma once
// HTTPS GET for the market-data providers: libcurl with certificate checks, connect and total
// timeouts, a limit on the answer's size, no redirects, and only https (plain http only to this
// machine's loopback addresses, for local mirrors and tests).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::providers {

struct HttpOptions {
  int64_t connect_timeout_ms = 5000;
  int64_t timeout_ms = 10000;      // the whole request
  size_t max_bytes = 8u << 20;     // larger answers are cut off and refused
  std::string ca_file;             // a PEM bundle to trust instead of the system's, when set
  std::string user_agent = "orvantide-backend";
};

struct HttpAnswer {
  int status = 0;
  std::string body;
  std::string content_type;
  int64_t retry_after_s = 0; // from a Retry-After header given in seconds
};

enum class HttpFailure { None, Timeout, Connect, Tls, TooLarge, Other };

struct HttpResult {
  HttpFailure failure = HttpFailure::None;
  std::string error; // why, for the log; never holds the request's headers or query
  HttpAnswer answer;
  bool ok() const { return failure == HttpFailure::None; }
};

// Whether a provider base URL is acceptable: https, or http to 127.0.0.1, ::1 or localhost.
bool acceptable_base_url(const std::string &url);

class HttpFetcher {
public:
  virtual ~HttpFetcher() = default;
  // GETs `url` with the extra request headers; an answer with any status is a result.
  virtual HttpResult get(const std::string &url, const std::vector<std::pair<std::string, std::string>> &headers) = 0;
};

class CurlFetcher final : public HttpFetcher {
public:
  explicit CurlFetcher(HttpOptions options);
  HttpResult get(const std::string &url, const std::vector<std::pair<std::string, std::string>> &headers) override;

private:
  HttpOptions options_;
};

// Percent-encodes a query parameter value.
std::string url_encode(const std::string &text);

} // namespace orv::providers
