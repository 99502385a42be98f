/*
 * Holds the shared pieces of the provider interface: the names of kinds and problems, the default
 * answers of a provider that serves nothing, and the two checks a provider runs on an HTTP answer
 * before parsing it. failure_of turns a transport error or a non-200 status into a Problem with
 * one log line, and looks_like_html catches error pages sent with status 200. A provider overrides
 * only the fetch methods for the kinds it serves, and the rest fall back to a Refused failure that
 * names the provider.
 */
#include "market/providers/provider.hpp"

#include "market/providers/http_fetch.hpp"
#include "util/csv.hpp"

#include <cctype>

namespace orv::providers {

namespace {
// Indexed by the Kind's value, so these names must stay in the enum's order; they are the names
// the cache uses.
const char *const kKindNames[] = {"quote", "daily", "intraday5", "intraday15", "profile", "metrics", "news", "general_news"};

template <typename T> Fetched<T> not_served(const std::string &provider, const char *what) {
  return Fetched<T>::fail(Problem::Refused, provider + " does not serve " + what);
}
} // namespace

const char *kind_name(Kind kind) { return kKindNames[static_cast<int>(kind)]; }

// A linear search over kAllKinds. A name that matches none, including one in a different case such
// as "Quote", gives nullopt.
std::optional<Kind> kind_from_name(std::string_view name) {
  for (Kind k : kAllKinds)
    if (name == kind_name(k)) return k;
  return std::nullopt;
}

const char *problem_name(Problem p) {
  switch (p) {
  case Problem::NotFound: return "not_found";
  case Problem::RateLimited: return "rate_limited";
  case Problem::Unavailable: return "unavailable";
  case Problem::Refused: return "refused";
  case Problem::BadAnswer: return "bad_answer";
  }
  // Reached only for a value outside the enumerators, which is then named as a bad answer.
  return "bad_answer";
}

// A provider that does not override a method answers Refused; a provider named X asked for a quote
// gives "X does not serve quotes".
Fetched<ProvidedQuote> MarketDataProvider::quote(const std::string &) { return not_served<ProvidedQuote>(name(), "quotes"); }
Fetched<std::vector<Bar>> MarketDataProvider::daily(const std::string &, int64_t, int64_t) {
  return not_served<std::vector<Bar>>(name(), "daily bars");
}
Fetched<std::vector<IntradayBar>> MarketDataProvider::intraday(const std::string &, int, int64_t, int64_t) {
  return not_served<std::vector<IntradayBar>>(name(), "intraday bars");
}
Fetched<CompanyProfile> MarketDataProvider::profile(const std::string &) {
  return not_served<CompanyProfile>(name(), "company profiles");
}
Fetched<CompanyMetrics> MarketDataProvider::metrics(const std::string &) {
  return not_served<CompanyMetrics>(name(), "key figures");
}
Fetched<std::vector<ProvidedNews>> MarketDataProvider::news(const std::string &, int64_t, int64_t) {
  return not_served<std::vector<ProvidedNews>>(name(), "news");
}

bool looks_like_html(std::string_view body) {
  size_t i = 0;
  // A UTF-8 byte order mark and leading whitespace are skipped, so a body starting with a newline
  // and "<!DOCTYPE HTML>" still counts.
  if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0xEF && static_cast<unsigned char>(body[1]) == 0xBB &&
      static_cast<unsigned char>(body[2]) == 0xBF)
    i = 3; // byte order mark
  while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
  if (i >= body.size() || body[i] != '<') return false;
  // Only the first 64 characters are compared, lowercased and by prefix. JSON starting with { or [
  // and XML starting with <?xml return false.
  const std::string head = to_lower(body.substr(i, 64));
  return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0 || head.rfind("<head", 0) == 0 ||
         head.rfind("<body", 0) == 0 || head.rfind("<!--", 0) == 0 || head.rfind("<title", 0) == 0 ||
         head.rfind("<h1", 0) == 0 || head.rfind("<p", 0) == 0 || head.rfind("<div", 0) == 0;
}

std::optional<Failure> failure_of(const HttpResult &result) {
  if (!result.ok()) {
    // A body cut off at the size limit counts as an unreadable answer (BadAnswer); TLS, timeout,
    // connect and other transport errors count as Unavailable.
    const Problem p = result.failure == HttpFailure::TooLarge || result.failure == HttpFailure::Tls
                          ? (result.failure == HttpFailure::TooLarge ? Problem::BadAnswer : Problem::Unavailable)
                          : Problem::Unavailable;
    // The prefix names the transport failure for the log; TooLarge and Other carry only the text
    // from libcurl or get.
    const char *what = result.failure == HttpFailure::Timeout   ? "no answer in time: "
                       : result.failure == HttpFailure::Connect ? "cannot connect: "
                       : result.failure == HttpFailure::Tls     ? "the TLS certificate check failed: "
                                                                : "";
    return Failure{p, what + result.error, 0};
  }
  const int s = result.answer.status;
  if (s == 200) return std::nullopt;
  const std::string status = "HTTP " + std::to_string(s);
  // Only 429 and 5xx pass the server's Retry-After on; for example, 503 with Retry-After 120 gives
  // Unavailable, "HTTP 503" and 120.
  if (s == 429) return Failure{Problem::RateLimited, status + " (too many requests)", result.answer.retry_after_s};
  if (s == 401 || s == 403) return Failure{Problem::Refused, status + " (the key is wrong or the plan does not include this data)", 0};
  if (s == 404) return Failure{Problem::NotFound, status, 0};
  if (s >= 500) return Failure{Problem::Unavailable, status, result.answer.retry_after_s};
  // Any other status, such as a 302 from an unfollowed redirect or a 400, becomes BadAnswer with
  // "(unexpected status)".
  return Failure{Problem::BadAnswer, status + " (unexpected status)", 0};
}

} // namespace orv::providers
