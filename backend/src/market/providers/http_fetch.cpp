/*
 * Carries out the providers' HTTP GETs through libcurl and sorts the outcome into an HttpResult. A
 * URL is first checked by acceptable_base_url, which reads scheme and host with host_of. Each
 * request then gets its own easy handle, set up with the options' timeouts, size limit and
 * certificate settings. Two callbacks fill the result: on_body appends to the body through a Sink
 * that enforces max_bytes, and on_header picks up Retry-After. Transport errors become an
 * HttpFailure with a log text and an empty body, while any HTTP status, error statuses included,
 * comes back as an answer for failure_of to judge.
 */
#include "market/providers/http_fetch.hpp"

#include "util/csv.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

namespace orv::providers {

namespace {

// Only the first call runs curl_global_init, even when fetchers are built on several threads at
// once; later calls wait until it has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where on_body writes: the result's body, the byte limit from HttpOptions, and whether that limit
// was hit, so get can tell a size abort from other write errors.
struct Sink {
  std::string *body;
  size_t limit;
  bool too_large = false;
};

size_t on_body(char *data, size_t size, size_t count, void *user) {
  auto *sink = static_cast<Sink *>(user);
  const size_t n = size * count;
  // A chunk that would pass the limit is refused whole: with a limit of 100 and 96 bytes kept, a
  // 5-byte chunk returns 0, libcurl stops with CURLE_WRITE_ERROR, and get reports TooLarge.
  if (sink->body->size() + n > sink->limit) {
    sink->too_large = true;
    return 0; // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

size_t on_header(char *data, size_t size, size_t count, void *user) {
  auto *answer = static_cast<HttpAnswer *>(user);
  const size_t n = size * count;
  const std::string line(data, n);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    // Header lines arrive with their CR LF ending, so trimming and lowercasing turn "Retry-After:
    // 30" into name retry-after and value 30.
    const std::string name = to_lower(trim(line.substr(0, colon)));
    const std::string value = trim(line.substr(colon + 1));
    // Only the seconds form is read, with at most 8 digits so stoll cannot overflow; an HTTP-date
    // or "12.5" leaves retry_after_s at 0.
    if (name == "retry-after" && !value.empty() && value.size() < 9 &&
        value.find_first_not_of("0123456789") == std::string::npos)
      answer->retry_after_s = std::stoll(value);
  }
  return n;
}

// The host of an http(s) URL (without brackets for IPv6), or "" when the URL has none.
std::string host_of(const std::string &url, std::string &scheme) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return {};
  scheme = to_lower(url.substr(0, sep));
  size_t start = sep + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos) return {}; // no credentials in provider URLs
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return to_lower(authority.substr(0, authority.find(':')));
}

} // namespace

bool acceptable_base_url(const std::string &url) {
  std::string scheme;
  const std::string host = host_of(url, scheme);
  if (host.empty()) return false;
  for (char c : url)
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c))) return false;
  if (scheme == "https") return true;
  return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

// Keeps letters, digits and - . _ ~ and writes every other byte as % plus two uppercase hex
// digits, so a space becomes %20 and ^ becomes %5E. Multi-byte UTF-8 characters are encoded byte
// by byte.
std::string url_encode(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

CurlFetcher::CurlFetcher(HttpOptions options) : options_(std::move(options)) { global_init(); }

HttpResult CurlFetcher::get(const std::string &url, const std::vector<std::pair<std::string, std::string>> &headers) {
  HttpResult result;
  // The full URL, query included, is checked here, so no request is made to an address
  // acceptable_base_url refuses.
  if (!acceptable_base_url(url)) {
    result.failure = HttpFailure::Other;
    result.error = "the address is neither https nor a loopback http address";
    return result;
  }
  std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.failure = HttpFailure::Other;
    result.error = "libcurl could not start a request";
    return result;
  }
  // The header list must outlive curl_easy_perform, which reads it; header_list frees it when get
  // returns.
  curl_slist *list = nullptr;
  for (const auto &[name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist *)> header_list(list, curl_slist_free_all);

  // The sink writes straight into the result's body, so the body needs no copy after the transfer.
  Sink sink{&result.answer.body, options_.max_bytes};
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL *h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx comes back as an answer with that status.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  // libcurl then uses no signals for its timeouts, as a program with worker threads needs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout_ms));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout_ms));
  // A declared Content-Length above max_bytes is refused before the body arrives
  // (CURLE_FILESIZE_EXCEEDED); a body without one is caught by on_body.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_bytes));
  // An empty string accepts every encoding libcurl can decode, so the size limit counts decoded
  // bytes.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &result.answer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: result.failure = HttpFailure::Timeout; break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: result.failure = HttpFailure::Connect; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: result.failure = HttpFailure::Tls; break;
    case CURLE_FILESIZE_EXCEEDED: result.failure = HttpFailure::TooLarge; break;
    // on_body's refusal surfaces as a write error, and the sink's flag tells it apart from other
    // write errors.
    case CURLE_WRITE_ERROR: result.failure = sink.too_large ? HttpFailure::TooLarge : HttpFailure::Other; break;
    default: result.failure = HttpFailure::Other; break;
    }
    if (result.failure == HttpFailure::TooLarge) {
      result.error = "the answer is larger than " + std::to_string(options_.max_bytes) + " bytes";
    } else {
      // libcurl's texts name the host and the problem, never the request's headers or query.
      result.error = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    }
    // A partial body is dropped, so nothing of a failed answer reaches a provider.
    result.answer.body.clear();
    return result;
  }
  long status = 0;
  // Any status counts as a completed request; failure_of decides which statuses are failures.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  result.answer.status = static_cast<int>(status);
  char *type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
  // Lowercased so checks can compare directly: "Application/JSON; charset=UTF-8" becomes
  // "application/json; charset=utf-8".
  if (type) result.answer.content_type = to_lower(type);
  return result;
}

} // namespace orv::providers
