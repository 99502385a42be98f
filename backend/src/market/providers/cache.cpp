/*
 * Stores provider answers in two SQLite tables and converts each answer kind to and from the JSON
 * text kept there. ProviderCache takes a connection from the pool for each call. Non-daily items
 * go to provider_items, one row per symbol and kind, through put and remove. Daily bars go to
 * provider_daily through put_daily, which also writes a placeholder 'daily' item so the fetch time
 * is stored. load reads both tables back at start, and the decode functions return nullopt for any
 * body they cannot read, so a bad row costs one item rather than the whole load.
 */
#include "market/providers/cache.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace orv::providers {

using json = nlohmann::json;

// Reads every stored item with no age filter, but only the daily bars on or after first_day.
CacheContents ProviderCache::load(int64_t first_day) {
  CacheContents out;
  auto conn = pool_.acquire();
  {
    // Scoped so this statement is finished before the daily query is prepared on the same
    // connection.
    auto st = conn->prepare("SELECT symbol, kind, provider, fetched_at, body FROM provider_items");
    while (st.step())
      out.items.push_back({st.get_text(0), st.get_text(1), st.get_text(2), st.get_int(3), st.get_text(4)});
  }
  // Ordering by symbol, then day, keeps each symbol's rows together and oldest first, so each
  // vector is built by appending.
  auto st = conn->prepare("SELECT symbol, day, open, high, low, close, volume FROM provider_daily WHERE day >= ? "
                          "ORDER BY symbol, day");
  st.bind(1, first_day);
  std::vector<Bar> *bars = nullptr;
  std::string current;
  while (st.step()) {
    std::string symbol = st.get_text(0);
    // The map is looked up only when the symbol changes. The pointer stays valid because
    // unordered_map never moves its elements.
    if (!bars || symbol != current) {
      current = symbol;
      bars = &out.daily[symbol];
    }
    Bar b;
    b.day = st.get_int(1);
    b.o = st.get_double(2);
    b.h = st.get_double(3);
    b.l = st.get_double(4);
    b.c = st.get_double(5);
    b.v = st.get_double(6);
    bars->push_back(b);
  }
  return out;
}

// Upserts on (symbol, kind), so each symbol holds at most one item of each kind, and a new answer
// replaces the old provider, time and body.
void ProviderCache::put(const std::string &symbol, const std::string &kind, const std::string &provider,
                        int64_t fetched_ms, const std::string &body) {
  auto conn = pool_.acquire();
  conn->prepare("INSERT INTO provider_items(symbol, kind, provider, fetched_at, body) VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT(symbol, kind) DO UPDATE SET provider = excluded.provider, fetched_at = excluded.fetched_at, "
                "body = excluded.body")
      .bind_all(symbol, kind, provider, fetched_ms, body)
      .run();
}

// Deleting a row that does not exist is not an error, so this also serves as "forget if present".
void ProviderCache::remove(const std::string &symbol, const std::string &kind) {
  auto conn = pool_.acquire();
  conn->prepare("DELETE FROM provider_items WHERE symbol = ? AND kind = ?").bind_all(symbol, kind).run();
}

// The deletes, the bar upserts and the item upsert run in one transaction, and only commit makes
// them permanent.
void ProviderCache::put_daily(const std::string &symbol, const std::string &provider, int64_t fetched_ms,
                              const std::vector<Bar> &bars, bool replace, int64_t first_day) {
  auto conn = pool_.acquire();
  db::Transaction tx(*conn);
  // With replace, every stored day goes, including days the new series no longer has. Otherwise
  // only days before first_day go, and stored days inside the window that the new bars do not
  // cover are kept.
  if (replace) conn->prepare("DELETE FROM provider_daily WHERE symbol = ?").bind_all(symbol).run();
  else conn->prepare("DELETE FROM provider_daily WHERE symbol = ? AND day < ?").bind_all(symbol, first_day).run();
  // Prepared once and reused for every bar. The upsert lets an incremental fetch overwrite days it
  // overlaps.
  auto st = conn->prepare("INSERT INTO provider_daily(symbol, day, open, high, low, close, volume) VALUES (?, ?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT(symbol, day) DO UPDATE SET open = excluded.open, high = excluded.high, "
                          "low = excluded.low, close = excluded.close, volume = excluded.volume");
  for (const Bar &b : bars) {
    // Bars before the kept window are not written, which matches the delete above.
    if (b.day < first_day) continue;
    // Reset before rebinding, because a stepped statement cannot be bound and run again until it
    // is reset.
    st.reset();
    st.bind_all(symbol, b.day, b.o, b.h, b.l, b.c, b.v).run();
  }
  // The 'daily' item holds only the provider and fetch time. Its body stays '[]' and is not
  // updated on conflict, because the bars live in provider_daily.
  conn->prepare("INSERT INTO provider_items(symbol, kind, provider, fetched_at, body) VALUES (?, 'daily', ?, ?, '[]') "
                "ON CONFLICT(symbol, kind) DO UPDATE SET provider = excluded.provider, fetched_at = excluded.fetched_at")
      .bind_all(symbol, provider, fetched_ms)
      .run();
  tx.commit();
}

namespace {
// The non-throwing parse returns a discarded value on bad JSON, which fails every is_object and
// is_array check below.
json parse(const std::string &body) { return json::parse(body, nullptr, false); }

// Rejects strings, booleans and nulls as well as NaN and infinities.
bool finite_number(const json &j) { return j.is_number() && std::isfinite(j.get<double>()); }

// A missing key or a non-string value both read as "", so one odd field does not reject a profile
// or news row.
std::string str(const json &o, const char *k) {
  auto it = o.find(k);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

// The keys here must match the ones decode_quote requires.
std::string encode_quote(const ProvidedQuote &q) {
  return json{{"price", q.price}, {"prevClose", q.prev_close}, {"open", q.open}, {"high", q.high}, {"low", q.low}, {"time", q.time_ms}}
      .dump();
}

// All six fields must be present and finite, and price and previous close must be above zero.
// Otherwise the item counts as unreadable.
std::optional<ProvidedQuote> decode_quote(const std::string &body) {
  const json j = parse(body);
  if (!j.is_object()) return std::nullopt;
  // j[k] on a const json is only reached after contains has confirmed the key exists.
  for (const char *k : {"price", "prevClose", "open", "high", "low", "time"})
    if (!j.contains(k) || !finite_number(j[k])) return std::nullopt;
  ProvidedQuote q;
  q.price = j["price"].get<double>();
  q.prev_close = j["prevClose"].get<double>();
  q.open = j["open"].get<double>();
  q.high = j["high"].get<double>();
  q.low = j["low"].get<double>();
  q.time_ms = j["time"].get<int64_t>();
  // A zero or negative price is rejected, as it would be in a fresh answer.
  if (q.price <= 0 || q.prev_close <= 0) return std::nullopt;
  return q;
}

// Each bar is a six-number array in the order time, open, high, low, close, volume, which
// decode_intraday reads by position.
std::string encode_intraday(const std::vector<IntradayBar> &bars) {
  json rows = json::array();
  for (const auto &b : bars) rows.push_back({b.t, b.o, b.h, b.l, b.c, b.v});
  return rows.dump();
}

// Rejects the whole series if any row is not six finite numbers or if times do not strictly rise.
// For example, times 1000, 1300, 1300 fail at the third row.
std::optional<std::vector<IntradayBar>> decode_intraday(const std::string &body) {
  const json j = parse(body);
  if (!j.is_array()) return std::nullopt;
  std::vector<IntradayBar> out;
  for (const json &r : j) {
    // Checks the row length before indexing r[0] to r[5].
    if (!r.is_array() || r.size() != 6) return std::nullopt;
    for (const json &x : r)
      if (!finite_number(x)) return std::nullopt;
    out.push_back({r[0].get<int64_t>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>(), r[4].get<double>(),
                   r[5].get<double>()});
    // Compares each new bar with the one before it, so the check runs once per row.
    if (out.size() > 1 && out.back().t <= out[out.size() - 2].t) return std::nullopt;
  }
  return out;
}

// Absent market cap and share count are written as JSON null, so decode_profile leaves them empty
// on the way back.
std::string encode_profile(const CompanyProfile &p) {
  json j = {{"name", p.name},       {"exchange", p.exchange}, {"industry", p.industry}, {"country", p.country},
            {"currency", p.currency}, {"weburl", p.weburl},   {"logo", p.logo},         {"ipo", p.ipo}};
  // A stored null fails finite_number in decode_profile, so the optional stays empty.
  j["marketCap"] = p.market_cap_m ? json(*p.market_cap_m) : json(nullptr);
  j["shares"] = p.shares_m ? json(*p.shares_m) : json(nullptr);
  return j.dump();
}

// Only the body must be an object. Every field is optional, so a profile with only a name still
// decodes.
std::optional<CompanyProfile> decode_profile(const std::string &body) {
  const json j = parse(body);
  if (!j.is_object()) return std::nullopt;
  CompanyProfile p;
  // Missing or non-string fields become empty strings.
  p.name = str(j, "name");
  p.exchange = str(j, "exchange");
  p.industry = str(j, "industry");
  p.country = str(j, "country");
  p.currency = str(j, "currency");
  p.weburl = str(j, "weburl");
  p.logo = str(j, "logo");
  p.ipo = str(j, "ipo");
  // A market cap that is not a finite number is dropped and does not reject the profile.
  if (j.contains("marketCap") && finite_number(j["marketCap"])) p.market_cap_m = j["marketCap"].get<double>();
  if (j.contains("shares") && finite_number(j["shares"])) p.shares_m = j["shares"].get<double>();
  return p;
}

// Depends on CompanyMetrics converting to a JSON object keyed by metric name.
std::string encode_metrics(const CompanyMetrics &m) { return json(m).dump(); }

// Keeps only the finite numeric members. A null or string metric is dropped silently instead of
// failing the item.
std::optional<CompanyMetrics> decode_metrics(const std::string &body) {
  const json j = parse(body);
  if (!j.is_object()) return std::nullopt;
  CompanyMetrics m;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (finite_number(*it)) m[it.key()] = it->get<double>();
  return m;
}

// published is written as a number because decode_news rejects a row without a finite one.
std::string encode_news(const std::vector<ProvidedNews> &news) {
  json rows = json::array();
  for (const auto &n : news)
    rows.push_back({{"id", n.id},         {"title", n.title}, {"summary", n.summary}, {"source", n.source},
                    {"url", n.url},       {"image", n.image}, {"published", n.published_ms}});
  return rows.dump();
}

// Any row that is not an object, has no finite published time, or has an empty title or url
// rejects the whole list.
std::optional<std::vector<ProvidedNews>> decode_news(const std::string &body) {
  const json j = parse(body);
  if (!j.is_array()) return std::nullopt;
  std::vector<ProvidedNews> out;
  for (const json &r : j) {
    // The finite check comes before the int64_t read, so a NaN or string time never reaches get.
    if (!r.is_object() || !r.contains("published") || !finite_number(r["published"])) return std::nullopt;
    ProvidedNews n;
    n.id = str(r, "id");
    n.title = str(r, "title");
    n.summary = str(r, "summary");
    n.source = str(r, "source");
    n.url = str(r, "url");
    n.image = str(r, "image");
    n.published_ms = r["published"].get<int64_t>();
    // Title and url are read with str, so a missing field is caught here as empty.
    if (n.title.empty() || n.url.empty()) return std::nullopt;
    out.push_back(std::move(n));
  }
  return out;
}

} // namespace orv::providers
