/*
 * Turns the JSON answers of a keyed REST market-data service into quotes, bars, profiles, key
 * figures and news, and fetches them through the shared HttpFetcher. Each public call builds a
 * path and sends it through get(), which adds the key header and turns any non-success answer into
 * a Failure. It then hands the body to the matching parse_rest_* reader. Every reader first runs
 * read_json and provider_error, then checks the answer's shape. Any bad field fails the whole
 * answer, so callers never get a partly read result.
 */
#include "market/providers/rest_live.hpp"

#include "util/csv.hpp"
#include "util/json_depth.hpp"
#include "util/time.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orv::providers {

using json = nlohmann::json;

namespace {

constexpr size_t kMaxBars = 100000;
constexpr size_t kMaxNews = 250;

// Checks run cheapest first, and the depth check comes before parsing. An HTML error page, a blank
// body or JSON nested past 32 levels is rejected without parsing. Parsing is non-throwing
// (allow_exceptions=false), so a cut-off body gives a discarded value instead of an exception.
template <typename T> std::optional<Failure> read_json(std::string_view body, json &out) {
  if (looks_like_html(body)) return Failure{Problem::BadAnswer, "an HTML page instead of JSON", 0};
  if (trim(body).empty()) return Failure{Problem::BadAnswer, "an empty answer", 0};
  if (json_nested_deeper_than(body, 32)) return Failure{Problem::BadAnswer, "JSON nested too deeply", 0};
  out = json::parse(body.begin(), body.end(), nullptr, false);
  if (out.is_discarded()) return Failure{Problem::BadAnswer, "not valid JSON (a cut-off answer?)", 0};
  return std::nullopt;
}

// A finite number field; absent or null is `fallback` when one is given.
std::optional<double> num(const json &o, const char *key) {
  // A field that is missing, non-numeric, NaN or infinite all give nullopt, so each caller decides
  // whether to fail or use a default.
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Any missing or non-string field becomes an empty string, and longer text is cut to `limit`
// bytes, so later length checks can treat empty as absent.
std::string text(const json &o, const char *key, size_t limit = 2000) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  std::string s = it->get<std::string>();
  if (s.size() > limit) s.resize(limit);
  return s;
}

// The provider's own error message ({"error": "..."}), shortened, for the log.
std::optional<Failure> provider_error(const json &j) {
  // Any JSON value that has an "error" member counts as a provider error, even when the HTTP
  // status was 200.
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("error");
  if (it == j.end()) return std::nullopt;
  // Non-string error values are dumped as JSON. The text is capped at 120 characters plus "...",
  // and control bytes become spaces so the message stays on one log line.
  std::string msg = it->is_string() ? it->get<std::string>() : it->dump();
  if (msg.size() > 120) msg = msg.substr(0, 120) + "...";
  for (char &c : msg)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  const std::string lower = to_lower(msg);
  // Matching is done on the lowercased text, and "limit" is checked first. For example, "API limit
  // reached" becomes RateLimited, "Invalid API key" becomes Refused, and anything else is
  // BadAnswer.
  const Problem p = lower.find("limit") != std::string::npos ? Problem::RateLimited
                    : lower.find("access") != std::string::npos || lower.find("key") != std::string::npos
                        ? Problem::Refused
                        : Problem::BadAnswer;
  return Failure{p, "the provider answered an error: " + msg, 0};
}

std::string day_text(int64_t day) { return date_text(day); }

} // namespace

Fetched<ProvidedQuote> parse_rest_quote(std::string_view body) {
  using R = Fetched<ProvidedQuote>;
  json j;
  if (auto f = read_json<ProvidedQuote>(body, j)) return R::fail(*f);
  if (auto f = provider_error(j)) return R::fail(*f);
  if (!j.is_object()) return R::fail(Problem::BadAnswer, "the quote is not a JSON object");
  const auto c = num(j, "c"), pc = num(j, "pc"), t = num(j, "t");
  if (!c || !pc || !t) return R::fail(Problem::BadAnswer, "the quote lacks a numeric c, pc or t");
  // When both price and time are zero, the symbol is unknown, so this is NotFound rather than a
  // bad answer.
  if (*c == 0 && *t == 0) return R::fail(Problem::NotFound, "no quote for this symbol");
  // Times are seconds and must be between 1 and 4e9. A previous close of exactly 0 is allowed here
  // and replaced below.
  if (*c <= 0 || *pc < 0 || *t <= 0 || *t > 4e9) return R::fail(Problem::BadAnswer, "the quote's price or time is out of range");
  ProvidedQuote q;
  q.price = *c;
  // When pc is 0, the current price stands in for the previous close, so change figures come out
  // as zero rather than dividing by zero.
  q.prev_close = *pc > 0 ? *pc : *c;
  // Open, high and low are optional and default to 0. Only negative values are rejected.
  q.open = num(j, "o").value_or(0);
  q.high = num(j, "h").value_or(0);
  q.low = num(j, "l").value_or(0);
  if (q.open < 0 || q.high < 0 || q.low < 0) return R::fail(Problem::BadAnswer, "the quote has a negative price");
  // For example, t=1700000000 seconds becomes time_ms=1700000000000.
  q.time_ms = static_cast<int64_t>(*t) * 1000;
  return R::success(q);
}

Fetched<std::vector<IntradayBar>> parse_rest_candles(std::string_view body) {
  using R = Fetched<std::vector<IntradayBar>>;
  json j;
  if (auto f = read_json<int>(body, j)) return R::fail(*f);
  if (auto f = provider_error(j)) return R::fail(*f);
  if (!j.is_object()) return R::fail(Problem::BadAnswer, "the candles are not a JSON object");
  const std::string s = text(j, "s");
  // A "no_data" status is a valid empty result. daily() turns that empty list into NotFound
  // itself.
  if (s == "no_data") return R::success({});
  if (s != "ok") return R::fail(Problem::BadAnswer, "the candles' status is neither ok nor no_data");
  const char *const keys[] = {"t", "o", "h", "l", "c"};
  size_t n = 0;
  for (const char *k : keys) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_array()) return R::fail(Problem::BadAnswer, std::string("the candles lack the list ") + k);
    // The first key is t, and its length sets n. Each of o, h, l and c must then have exactly n
    // entries. For example, t with 3 entries and c with 2 fails here.
    if (k == keys[0]) n = it->size();
    else if (it->size() != n) return R::fail(Problem::BadAnswer, std::string("the list ") + k + " is not as long as t");
  }
  // Volume is optional. When it is absent, b.v keeps its default. When present, it must have the
  // same length as t.
  const json *v = j.contains("v") && j["v"].is_array() ? &j["v"] : nullptr;
  if (v && v->size() != n) return R::fail(Problem::BadAnswer, "the list v is not as long as t");
  // The bar limit is checked after the lengths and before allocating, so a huge answer never sizes
  // the vector.
  if (n > kMaxBars) return R::fail(Problem::BadAnswer, "too many bars");
  std::vector<IntradayBar> bars(n);
  for (size_t i = 0; i < n; ++i) {
    IntradayBar &b = bars[i];
    const json *cells[] = {&j["t"][i], &j["o"][i], &j["h"][i], &j["l"][i], &j["c"][i]};
    double vals[5];
    for (int k = 0; k < 5; ++k) {
      if (!cells[k]->is_number()) return R::fail(Problem::BadAnswer, "bar " + std::to_string(i) + " has a missing or non-numeric field");
      vals[k] = cells[k]->get<double>();
      // Every value must be finite and positive, so a zero price is rejected as well as a negative
      // one. Only the time (k==0) also has the 4e9-second upper bound.
      if (!std::isfinite(vals[k]) || vals[k] <= 0 || (k == 0 && vals[k] > 4e9))
        return R::fail(Problem::BadAnswer, "bar " + std::to_string(i) + " has a value out of range");
    }
    b.t = static_cast<int64_t>(vals[0]);
    b.o = vals[1];
    b.h = vals[2];
    b.l = vals[3];
    b.c = vals[4];
    if (v) {
      const json &cell = (*v)[i];
      if (!cell.is_number() || !std::isfinite(cell.get<double>()) || cell.get<double>() < 0)
        return R::fail(Problem::BadAnswer, "bar " + std::to_string(i) + " has a volume that is not a number of shares");
      b.v = cell.get<double>();
    }
    // An inverted high/low fails the answer. After that, the high and low are widened to cover
    // open and close. For example, o=10, h=9.8, l=9.5, c=10.2 becomes h=10.2, l=9.5.
    if (b.l > b.h) return R::fail(Problem::BadAnswer, "bar " + std::to_string(i) + ": the low is above the high");
    b.h = std::max({b.h, b.o, b.c});
    b.l = std::min({b.l, b.o, b.c});
    // Bar times must strictly increase. A repeated or out-of-order time fails the whole answer.
    if (i > 0 && b.t <= bars[i - 1].t)
      return R::fail(Problem::BadAnswer, "bar " + std::to_string(i) + " does not come after the one before");
  }
  return R::success(std::move(bars));
}

Fetched<CompanyProfile> parse_rest_profile(std::string_view body) {
  using R = Fetched<CompanyProfile>;
  json j;
  if (auto f = read_json<int>(body, j)) return R::fail(*f);
  if (auto f = provider_error(j)) return R::fail(*f);
  if (!j.is_object()) return R::fail(Problem::BadAnswer, "the profile is not a JSON object");
  CompanyProfile p;
  p.name = text(j, "name", 200);
  // An empty object, or one with neither name nor ticker, means the symbol is unknown.
  if (j.empty() || (p.name.empty() && text(j, "ticker").empty())) return R::fail(Problem::NotFound, "no profile for this symbol");
  p.exchange = text(j, "exchange", 200);
  p.industry = text(j, "finnhubIndustry", 200);
  p.country = text(j, "country", 100);
  p.currency = text(j, "currency", 10);
  p.weburl = text(j, "weburl", 500);
  p.logo = text(j, "logo", 500);
  p.ipo = text(j, "ipo", 20);
  // A value of 0 is treated as "not given" and leaves the field at its default. Only negative
  // values are an error.
  if (auto cap = num(j, "marketCapitalization")) {
    if (*cap < 0) return R::fail(Problem::BadAnswer, "the market capitalisation is negative");
    if (*cap > 0) p.market_cap_m = *cap;
  }
  if (auto shares = num(j, "shareOutstanding")) {
    if (*shares < 0) return R::fail(Problem::BadAnswer, "the share count is negative");
    if (*shares > 0) p.shares_m = *shares;
  }
  return R::success(std::move(p));
}

Fetched<CompanyMetrics> parse_rest_metrics(std::string_view body) {
  using R = Fetched<CompanyMetrics>;
  json j;
  if (auto f = read_json<int>(body, j)) return R::fail(*f);
  if (auto f = provider_error(j)) return R::fail(*f);
  if (!j.is_object() || !j.contains("metric") || !j["metric"].is_object())
    return R::fail(Problem::BadAnswer, "the key figures lack the object metric");
  CompanyMetrics m;
  for (auto it = j["metric"].begin(); it != j["metric"].end(); ++it) {
    // Non-numeric entries and keys over 64 characters are skipped rather than failing the answer.
    // Collection stops once 500 figures are kept.
    if (!it->is_number() || it.key().size() > 64) continue; // dates and texts are not figures
    const double v = it->get<double>();
    if (std::isfinite(v)) m[it.key()] = v;
    if (m.size() >= 500) break;
  }
  return R::success(std::move(m));
}

Fetched<std::vector<ProvidedNews>> parse_rest_news(std::string_view body) {
  using R = Fetched<std::vector<ProvidedNews>>;
  json j;
  if (auto f = read_json<int>(body, j)) return R::fail(*f);
  if (auto f = provider_error(j)) return R::fail(*f);
  if (!j.is_array()) return R::fail(Problem::BadAnswer, "the news is not a JSON list");
  std::vector<ProvidedNews> out;
  // Reading stops once kMaxNews items are kept, and later items are not looked at. A single
  // malformed item among those read fails the whole answer.
  for (size_t i = 0; i < j.size() && out.size() < kMaxNews; ++i) {
    const json &item = j[i];
    const std::string where = "news item " + std::to_string(i);
    if (!item.is_object()) return R::fail(Problem::BadAnswer, where + " is not an object");
    const auto when = num(item, "datetime");
    ProvidedNews n;
    n.title = text(item, "headline", 500);
    n.url = text(item, "url", 2000);
    if (!when || *when <= 0 || *when > 4e9 || n.title.empty() || n.url.empty())
      return R::fail(Problem::BadAnswer, where + " lacks its time, headline or address");
    if (n.url.rfind("https://", 0) != 0 && n.url.rfind("http://", 0) != 0)
      return R::fail(Problem::BadAnswer, where + "'s address is not a web address");
    n.published_ms = static_cast<int64_t>(*when) * 1000;
    const auto id = num(item, "id");
    // A numeric id is written as a whole number, for example 12345.0 becomes "12345". Otherwise a
    // string id of up to 64 characters is used. If neither exists, the id is built from the time
    // in milliseconds and the item's index, for example "1700000000000-3".
    n.id = id ? std::to_string(static_cast<long long>(*id)) : text(item, "id", 64);
    if (n.id.empty()) n.id = std::to_string(n.published_ms) + "-" + std::to_string(i);
    n.summary = text(item, "summary", 4000);
    n.source = text(item, "source", 200);
    n.image = text(item, "image", 2000);
    // Only https images are kept. Anything else, including http, is cleared rather than failing
    // the item.
    if (n.image.rfind("https://", 0) != 0) n.image.clear();
    out.push_back(std::move(n));
  }
  // The sort puts the newest items first. It is stable, so items with the same time keep the
  // provider's order.
  std::stable_sort(out.begin(), out.end(), [](const ProvidedNews &a, const ProvidedNews &b) { return a.published_ms > b.published_ms; });
  return R::success(std::move(out));
}

RestLiveProvider::RestLiveProvider(RestLiveSettings settings, std::shared_ptr<HttpFetcher> http)
    : settings_(std::move(settings)), http_(std::move(http)) {
  while (!settings_.base_url.empty() && settings_.base_url.back() == '/') settings_.base_url.pop_back();
}

std::optional<Failure> RestLiveProvider::get(const std::string &path, std::string &body) {
  // The key travels only in the header. Every path below starts with '/'.
  const HttpResult r = http_->get(settings_.base_url + path, {{"X-Finnhub-Token", settings_.key}, {"Accept", "application/json"}});
  if (auto f = failure_of(r)) {
    // A refusal or an error may say why in the body.
    if (r.ok() && !looks_like_html(r.answer.body)) {
      json j = json::parse(r.answer.body, nullptr, false);
      if (auto pe = provider_error(j)) f->detail += ": " + pe->detail.substr(pe->detail.find(':') + 2);
    }
    return f;
  }
  body = r.answer.body;
  return std::nullopt;
}

Fetched<ProvidedQuote> RestLiveProvider::quote(const std::string &symbol) {
  std::string body;
  if (auto f = get("/quote?symbol=" + url_encode(symbol), body)) return Fetched<ProvidedQuote>::fail(*f);
  return parse_rest_quote(body);
}

Fetched<std::vector<IntradayBar>> RestLiveProvider::intraday(const std::string &symbol, int minutes, int64_t from_s,
                                                              int64_t to_s) {
  std::string body;
  if (auto f = get("/stock/candle?symbol=" + url_encode(symbol) + "&resolution=" + std::to_string(minutes) +
                       "&from=" + std::to_string(from_s) + "&to=" + std::to_string(to_s),
                   body))
    return Fetched<std::vector<IntradayBar>>::fail(*f);
  return parse_rest_candles(body);
}

Fetched<std::vector<Bar>> RestLiveProvider::daily(const std::string &symbol, int64_t from_day, int64_t to_day) {
  using R = Fetched<std::vector<Bar>>;
  std::string body;
  // Day numbers become a seconds range that covers the whole last day. For example, from_day=19675
  // gives from=1699920000, and to_day=19675 gives to=1700006399.
  if (auto f = get("/stock/candle?symbol=" + url_encode(symbol) + "&resolution=D&from=" + std::to_string(from_day * 86400) +
                       "&to=" + std::to_string(to_day * 86400 + 86399),
                   body))
    return R::fail(*f);
  auto parsed = parse_rest_candles(body);
  if (!parsed.ok()) return R::fail(parsed.failure);
  // Unlike parse_rest_candles, an empty answer here is NotFound.
  if (parsed.value->empty()) return R::fail(Problem::NotFound, "no daily bars for this symbol");
  std::vector<Bar> bars;
  for (const IntradayBar &b : *parsed.value) {
    Bar d;
    // Integer division maps a time to its UTC day. For example, 1700000000 becomes day 19675.
    d.day = b.t / 86400; // daily bars are stamped within their (UTC) date
    d.o = b.o;
    d.h = b.h;
    d.l = b.l;
    d.c = b.c;
    d.v = b.v;
    // Each bar is compared with the last bar kept, so two in-range bars on one UTC day fail, even
    // though their seconds differed. Bars outside [from_day, to_day] are dropped, and the result
    // can be empty.
    if (!bars.empty() && d.day <= bars.back().day)
      return R::fail(Problem::BadAnswer, "two daily bars on " + day_text(d.day));
    if (d.day >= from_day && d.day <= to_day) bars.push_back(d);
  }
  return R::success(std::move(bars));
}

Fetched<CompanyProfile> RestLiveProvider::profile(const std::string &symbol) {
  std::string body;
  if (auto f = get("/stock/profile2?symbol=" + url_encode(symbol), body)) return Fetched<CompanyProfile>::fail(*f);
  return parse_rest_profile(body);
}

Fetched<CompanyMetrics> RestLiveProvider::metrics(const std::string &symbol) {
  std::string body;
  if (auto f = get("/stock/metric?symbol=" + url_encode(symbol) + "&metric=all", body)) return Fetched<CompanyMetrics>::fail(*f);
  return parse_rest_metrics(body);
}

Fetched<std::vector<ProvidedNews>> RestLiveProvider::news(const std::string &symbol, int64_t from_day, int64_t to_day) {
  std::string body;
  // An empty symbol asks for market-wide news, and the day range is not sent. Otherwise the days
  // are formatted by date_text.
  const std::string path = symbol.empty() ? "/news?category=general"
                                          : "/company-news?symbol=" + url_encode(symbol) + "&from=" + day_text(from_day) +
                                                "&to=" + day_text(to_day);
  if (auto f = get(path, body)) return Fetched<std::vector<ProvidedNews>>::fail(*f);
  return parse_rest_news(body);
}

} // namespace orv::providers
