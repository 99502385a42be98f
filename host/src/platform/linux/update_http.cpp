/*
 * Fetches text and downloads files for the updater over HTTP(S) with libcurl, one fresh easy
 * handle per request. `fetch_text` and `download` each fill a `Transfer` and hand it to `perform`,
 * which sets the options and runs the request. libcurl then calls `on_write` with each piece of
 * the body. `Transfer` is the state those two share: the size limit, the bytes so far, the HTTP
 * status and the reason the callback stopped. `perform` turns libcurl's result codes and that
 * reason into one error text.
 */
#include "platform/linux/update_http.hpp"

#include <curl/curl.h>

#include <memory>

namespace orvantide::linux_platform {

namespace {

// Seconds, as CURLOPT_CONNECTTIMEOUT and CURLOPT_TIMEOUT take them; the manifest gets 30 s in all,
// a download up to one hour.
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kManifestTimeoutSeconds = 30;
// A download may take long on a slow line, but not stall: below 1 KiB/s for a minute ends it.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;
constexpr long kDownloadTimeoutSeconds = 60 * 60;

// Lives on the caller's stack for one `perform`; libcurl passes its address back to `on_write`
// through CURLOPT_WRITEDATA. `on_data` and `on_progress` point at the caller's functions, which
// outlive the transfer.
struct Transfer {
  CURL* curl = nullptr;
  std::size_t max_bytes = 0;
  std::size_t received = 0;
  long status = 0;
  std::string failure;  // why the write callback stopped the transfer
  const std::function<bool(std::span<const std::uint8_t>)>* on_data = nullptr;
  const std::function<void(std::size_t, std::uint64_t)>* on_progress = nullptr;
};

// Returning anything but `n` makes libcurl end the transfer with CURLE_WRITE_ERROR, so each
// refusal first stores its reason in `failure` for `perform` to report.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    // The status is read once, at the first piece, so an error page (400 and up) is refused before
    // any of its body reaches `on_data`.
    if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    if (t->status >= 400) {
      t->failure = "HTTP " + std::to_string(t->status);
      return 0;
    }
    // Written as a subtraction so the sum cannot overflow; `received` never exceeds `max_bytes`.
    // Example: limit 1000, 900 received, a 200-byte piece: 200 > 100, so the transfer stops.
    if (n > t->max_bytes - t->received) {
      t->failure = "the answer is larger than " + std::to_string(t->max_bytes) + " bytes";
      return 0;
    }
    t->received += n;
    if (!(*t->on_data)({reinterpret_cast<const std::uint8_t*>(data), n})) {
      t->failure = "stopped";
      return 0;
    }
    if (t->on_progress != nullptr && *t->on_progress) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      (*t->on_progress)(n, length > 0 ? static_cast<std::uint64_t>(length) : 0);
    }
    return n;
  } catch (...) {
    t->failure = "the answer could not be handled";
    return 0;
  }
}

bool is_https(const std::string& url) {
  return url.size() >= 8 && curl_strnequal(url.c_str(), "https://", 8) != 0;
}

// Runs one request to its end. `t.max_bytes` and `t.on_data` must be set beforehand. The handle is
// freed on every return path.
Result<Done> perform(const std::string& url, const std::string& user_agent, long total_timeout, Transfer& t) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return make_error("the HTTP client could not start");
  t.curl = curl.get();
  // libcurl writes its own message here while the request runs, so the buffer must live until
  // `curl_easy_perform` returns.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves https for plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, is_https(url) ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, as threads running requests at once need.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, total_timeout);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // Lets libcurl refuse a body at once when its announced length is above the limit; `on_write`
  // still enforces the limit when no length is announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  // Covers answers with no body, where `on_write` never ran and never read the status.
  if (t.status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  // The callback's own reason comes first, so a stop by `on_data` or the size limit is not
  // reported as libcurl's generic write error.
  if (code == CURLE_WRITE_ERROR && !t.failure.empty()) return make_error(t.failure);
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return make_error("the answer is larger than " + std::to_string(t.max_bytes) + " bytes");
  }
  if (code == CURLE_PARTIAL_FILE) {
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Example text: "the transfer ended early (500 of 1000 bytes)", or "of ? bytes" when the
    // length was not announced.
    return make_error("the transfer ended early (" + std::to_string(t.received) + " of " +
                      (length >= 0 ? std::to_string(length) : std::string("?")) + " bytes)");
  }
  if (code != CURLE_OK) {
    return make_error(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  }
  // Still needed after CURLE_OK: an error status with an empty body never reached `on_write`.
  if (t.status >= 400) return make_error("HTTP " + std::to_string(t.status));
  return Done{};
}

}  // namespace

CurlUpdateHttp::CurlUpdateHttp(std::string user_agent) : user_agent_(std::move(user_agent)) {
  // A function-local static, so curl_global_init runs only once per process whatever the number of
  // clients; its result is not checked.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// Gathers the whole body in memory, up to `max_bytes`, within the 30-second limit.
Result<std::string> CurlUpdateHttp::fetch_text(const std::string& url, std::size_t max_bytes) {
  std::string body;
  const std::function<bool(std::span<const std::uint8_t>)> collect = [&](std::span<const std::uint8_t> data) {
    body.append(reinterpret_cast<const char*>(data.data()), data.size());
    return true;
  };
  Transfer t;
  t.max_bytes = max_bytes;
  t.on_data = &collect;
  auto done = perform(url, user_agent_, kManifestTimeoutSeconds, t);
  if (!done) return make_error(done.error());
  return body;
}

Result<Done> CurlUpdateHttp::download(const std::string& url, std::size_t max_bytes,
                                      const std::function<bool(std::span<const std::uint8_t>)>& on_data,
                                      const std::function<void(std::size_t, std::uint64_t)>& on_progress) {
  Transfer t;
  t.max_bytes = max_bytes;
  t.on_data = &on_data;
  t.on_progress = &on_progress;
  auto done = perform(url, user_agent_, kDownloadTimeoutSeconds, t);
  // `on_data` returned false; the callback's "stopped" becomes a message that names the download.
  if (!done && t.failure == "stopped") return make_error("the download was stopped");
  return done;
}

}  // namespace orvantide::linux_platform
