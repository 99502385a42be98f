// Market data: snapshot, stock list and search, candles, fundamentals, news, insider filings,
// institutional activity, the dashboard summaries and the terminal's signal stream. Every answer
// here is the same for all users, so it is rendered once per market minute and cached.
#include "http/app.hpp"
#include "util/csv.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace orv {

namespace {

using providers::Kind;

// The path's symbol. With outside providers, the kinds of data the answer needs are brought up to
// date first (a symbol outside the universe that a provider knows becomes known that way; one that
// no provider knows is not found).
std::shared_ptr<const Instrument> path_instrument(AppCore &app, const httplib::Request &req,
                                                  std::initializer_list<Kind> kinds = {}) {
  // The symbol comes from the route pattern's first capture group; trimming and upper-casing first
  // means "/stocks/ aapl" and "/stocks/AAPL" resolve to the same instrument and the same cache
  // keys.
  const std::string symbol = to_upper(trim(std::string(req.matches[1])));
  // The symbol is checked before the feed is asked, so text that fails valid_symbol never reaches
  // a provider and is answered 404 just like an unknown one.
  if (!valid_symbol(symbol)) throw not_found("Unknown symbol '" + symbol + "'.");
  // An empty kinds list skips the provider refresh entirely, and so does a server without a feed,
  // leaving only symbols already in the market.
  if (app.feed && kinds.size() > 0) app.feed->ensure(symbol, kinds);
  auto in = app.market->instrument(symbol);
  if (!in) throw not_found("Unknown symbol '" + symbol + "'.");
  return in;
}

// The record's source: the outside provider, or the simulation (or an import).
const char *source_name(const std::string &provider, bool imported) {
  // The returned pointer is the provider string's own buffer, so it stays usable only as long as
  // that string does; callers put it straight into a json value.
  return !provider.empty() ? provider.c_str() : imported ? "imported" : "simulated";
}

// Formats a figure given in millions as a whole number with comma groups, e.g. 1234567.4 rounds to
// 1234567 and becomes "1,234,567"; the result stays in millions.
std::string thousands(double millions) {
  std::string digits = std::to_string(static_cast<long long>(std::llround(millions)));
  std::string out;
  int n = 0;
  // The digits are walked from the right, so a comma goes before every third digit counted from
  // the units.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // The sign check keeps "-123" from becoming "-,123": the '-' is reached with n equal to 3, but
    // no comma is placed before it.
    if (n && n % 3 == 0 && *it != '-') out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++n;
  }
  return out;
}

// All stocks (funds excluded) with their quotes, largest first.
json stock_list(AppCore &app, const MarketMoment &at, bool include_funds) {
  // Each record is paired with the cap it is sorted by, so the sort does not have to read it back
  // out of the json.
  struct Row {
    json record;
    double cap;
  };
  std::vector<Row> rows;
  for (const auto &in : app.market->instruments()) {
    if (in->etf && !include_funds) continue;
    Quote q;
    try {
      q = app.market->quote(*in, at);
    } catch (const std::out_of_range &) {
      continue; // an imported symbol with no prices yet at this time
    }
    // A quote without a market cap gets -1, which puts it after every stock that has one.
    rows.push_back({app.content->stock_record(*in, q), q.market_cap_m.value_or(-1)});
  }
  // Sorting is by cap, largest first; the stable sort keeps the market's own instrument order
  // among equal caps.
  std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.cap > b.cap; });
  json out = json::array();
  for (auto &r : rows) out.push_back(std::move(r.record));
  return out;
}

// Ranks every instrument by how the lower-cased query matches it, then returns up to limit stock
// records, best rank first and larger reference cap first within a rank.
json search(AppCore &app, const MarketMoment &at, const std::string &query, size_t limit) {
  const std::string q = to_lower(trim(query));
  struct Hit {
    int rank;
    double cap;
    std::shared_ptr<const Instrument> in;
  };
  std::vector<Hit> hits;
  for (const auto &in : app.market->instruments()) {
    const std::string sym = to_lower(in->symbol);
    const std::string name = to_lower(in->name);
    int rank = -1;
    // Ranks: 0 exact symbol, 1 symbol prefix, 2 name prefix or a word in the name starting with
    // the query, 3 symbol substring, 4 name substring. E.g. "app" against "AAPL"/"Apple Inc."
    // misses the symbol prefix but hits rank 2 through the name.
    if (sym == q) rank = 0;
    else if (sym.rfind(q, 0) == 0) rank = 1;
    else if (name.rfind(q, 0) == 0 || name.find(" " + q) != std::string::npos) rank = 2;
    else if (sym.find(q) != std::string::npos) rank = 3;
    else if (name.find(q) != std::string::npos) rank = 4;
    // Search orders ties by the instrument's reference cap, not by the current quote, so hits need
    // no quote until they are rendered.
    if (rank >= 0) hits.push_back({rank, in->ref_market_cap_m, in});
  }
  // Within equal rank and cap, the stable sort keeps the instruments' original order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
    return a.rank != b.rank ? a.rank < b.rank : a.cap > b.cap;
  });
  json out = json::array();
  // The limit counts only records actually rendered; a hit with no price at this time is skipped
  // and the next hit takes its slot.
  for (const auto &h : hits) {
    if (out.size() >= limit) break;
    try {
      out.push_back(app.content->stock_record(*h.in, app.market->quote(*h.in, at)));
    } catch (const std::out_of_range &) {
    }
  }
  return out;
}

// The change is signed: BUY and OPTION_EXERCISE add shares, and every other type subtracts them,
// e.g. a SELL of 500 shares gives change -500.
json insider_json(const InsiderTrade &t) {
  const bool adds = t.type == "BUY" || t.type == "OPTION_EXERCISE";
  return {{"id", t.id},
          {"symbol", t.symbol},
          {"name", t.insider_name},
          {"position", t.insider_title},
          // `share` is the number of shares traded (the detail page shows it beside the signed
          // change); the holding after the trade travels as `sharesHeldAfter`.
          {"share", t.shares},
          {"change", adds ? t.shares : -t.shares},
          {"sharesHeldAfter", t.holdings_after},
          {"transactionDate", date_text(t.transaction_day)},
          {"filingDate", date_text(t.filing_ms / kMsPerDay)},
          {"transactionPrice", t.price},
          {"transactionCode", t.code},
          {"transactionType", t.type},
          {"value", t.value},
          {"filingUrl", t.filing_url},
          {"provider", "simulated"}};
}

} // namespace

// Every market route is registered through market_route below, so each one requires a signed-in
// user and syncs imports before it runs.
void register_market_routes(AppCore &app) {
  // Everything below reads the market: pick up candles imported since the last request first.
  auto market_route = [&app](const std::string &pattern, AppCore::Handler h) {
    // The handler is moved into the wrapper so that each registered route owns its own copy.
    app.route("GET", pattern, Access::User, [&app, h = std::move(h)](RequestCtx &c) {
      app.sync_imports();
      h(c);
    });
  };

  // The snapshot is one shared text cached under a single key; the lambda only runs when the cache
  // has no current entry.
  market_route("/api/market/snapshot", [&app](RequestCtx &c) {
    send_text_json(c.res, *app.cached("snapshot", [&app] {
      const MarketMoment at = app.moment();
      json stocks = json::array();
      for (auto &r : stock_list(app, at, false)) {
        // Only a subset of each stock record is sent, and a numeric marketCap is turned into
        // comma-grouped millions text; a missing cap becomes null.
        stocks.push_back({{"symbol", r["symbol"]},
                          {"name", r["name"]},
                          {"price", r["price"]},
                          {"change", r["change"]},
                          {"percentChange", r["percentChange"]},
                          {"marketCap", r["marketCap"].is_number() ? json(thousands(r["marketCap"].get<double>())) : json(nullptr)},
                          {"sector", r["sector"]},
                          {"provider", r["provider"]}});
      }
      json indices = json::array();
      // Index rows are skipped quietly when the market does not know the fund.
      for (const char *s : {"SPY", "QQQ", "DIA", "IWM"}) {
        auto in = app.market->instrument(s);
        if (!in) continue;
        const Quote q = app.market->quote(*in, at);
        indices.push_back({{"symbol", s}, {"name", in->name}, {"price", q.price}, {"change", q.change},
                           {"percentChange", q.percent_change}});
      }
      // The provider reported is the quote provider if the feed serves quotes, else the daily
      // provider, else "simulated".
      json body = {{"generatedAt", iso_time(app.now())},
                   {"asOf", date_text(at.session_day)},
                   {"marketStatus", at.open ? "open" : "closed"},
                   {"provider", app.feed && app.feed->serves(Kind::Quote)   ? app.feed->provider_for(Kind::Quote)
                                : app.feed && app.feed->serves(Kind::Daily) ? app.feed->provider_for(Kind::Daily)
                                                                            : std::string("simulated")},
                   {"stocks", std::move(stocks)},
                   {"indices", std::move(indices)},
                   {"fx", app.content->fx(at)}};
      return body.dump();
    }));
  });

  // There are three modes, checked in this order: an explicit symbols list, then a search, then
  // the full list; the limit defaults to 25 when search is present and to 1000 otherwise.
  market_route("/api/market/stocks", [&app](RequestCtx &c) {
    const std::string symbols = text_param(c.req, "symbols");
    const std::string query = text_param(c.req, "search");
    const bool has_search = c.req.has_param("search");
    const int64_t limit = int_param(c.req, "limit", has_search ? 25 : 1000, 1, 1000);
    if (!symbols.empty()) {
      std::vector<std::string> wanted;
      std::set<std::string> seen;
      size_t pos = 0;
      // Using <= makes the loop also handle the segment after the last comma, e.g. "aapl,
      // msft,,AAPL" yields AAPL and MSFT, with empty parts and repeats dropped and the first-seen
      // order kept.
      while (pos <= symbols.size()) {
        size_t comma = symbols.find(',', pos);
        if (comma == std::string::npos) comma = symbols.size();
        const std::string s = to_upper(trim(symbols.substr(pos, comma - pos)));
        if (!s.empty() && seen.insert(s).second) wanted.push_back(s);
        pos = comma + 1;
      }
      // The 200-symbol cap is applied after duplicates are removed, and the limit parameter plays
      // no part in this mode.
      if (wanted.size() > 200) throw bad_request("Ask for at most 200 symbols at once.");
      // The key keeps the request's order, so the same symbols asked for in another order are
      // cached separately.
      std::string key = "stocks|symbols";
      for (auto &s : wanted) key += "|" + s;
      send_text_json(c.res, *app.cached(key, [&app, wanted] {
        const MarketMoment at = app.moment();
        json out = json::array();
        for (const auto &s : wanted) {
          // In this mode unknown or malformed symbols are left out of the array instead of failing
          // the request.
          auto in = valid_symbol(s) ? app.market->instrument(s) : nullptr;
          if (!in) continue;
          try {
            out.push_back(app.content->stock_record(*in, app.market->quote(*in, at)));
          } catch (const std::out_of_range &) {
          }
        }
        return out.dump();
      }));
      return;
    }
    // The presence of the search parameter selects this mode even when its value is blank, and a
    // blank value gets an empty array without touching the cache.
    if (has_search) {
      const std::string q = to_lower(trim(query));
      if (q.empty()) {
        send_text_json(c.res, "[]");
        return;
      }
      if (q.size() > 64) throw bad_request("The search text is longer than 64 characters.");
      // The key is built from the trimmed, lower-cased text and the limit, so "AAPL" and " aapl "
      // share a single entry.
      send_text_json(c.res, *app.cached("stocks|search|" + std::to_string(limit) + "|" + q, [&app, q, limit] {
        return search(app, app.moment(), q, static_cast<size_t>(limit)).dump();
      }));
      return;
    }
    send_text_json(c.res, *app.cached("stocks|all|" + std::to_string(limit), [&app, limit] {
      json all = stock_list(app, app.moment(), false);
      // The full list is cut to limit entries after sorting, so the largest stocks are the ones
      // kept.
      if (all.size() > static_cast<size_t>(limit)) all.erase(all.begin() + limit, all.end());
      return all.dump();
    }));
  });

  market_route(R"(/api/market/stocks/([^/]+))", [&app](RequestCtx &c) {
    // Quote and daily data are refreshed before the cache lookup, so a newly fetched symbol can
    // appear here on its first request.
    auto in = path_instrument(app, c.req, {Kind::Quote, Kind::Daily});
    send_text_json(c.res, *app.cached("stock|" + in->symbol, [&app, in] {
      return json::array({app.content->stock_record(*in, app.market->quote(*in, app.moment()))}).dump();
    }));
  });

  // With no timeframe the route uses 1M; an unknown name is rejected before any provider is asked.
  market_route(R"(/api/market/candles/([^/]+))", [&app](RequestCtx &c) {
    std::string tf_text = text_param(c.req, "timeframe");
    if (tf_text.empty()) tf_text = "1M";
    const auto tf = parse_timeframe(tf_text);
    if (!tf) throw bad_request("Unknown timeframe '" + tf_text + "'; use 1D, 5D, 1M, 3M, 6M, YTD, 1Y, 5Y or MAX.");
    // The 1D view also needs Intraday5 data and the 5D view needs Intraday15; every other
    // timeframe needs only quote and daily data.
    auto in = *tf == Timeframe::D1   ? path_instrument(app, c.req, {Kind::Quote, Kind::Daily, Kind::Intraday5})
              : *tf == Timeframe::D5 ? path_instrument(app, c.req, {Kind::Quote, Kind::Daily, Kind::Intraday15})
                                     : path_instrument(app, c.req, {Kind::Quote, Kind::Daily});
    send_text_json(c.res, *app.cached(std::string("candles|") + timeframe_name(*tf) + "|" + in->symbol, [&app, in, tf] {
      const Candles k = app.market->candles(*in, *tf, app.moment());
      json body = {{"s", "ok"},         {"t", k.t},
                   {"o", k.o},          {"h", k.h},
                   {"l", k.l},          {"c", k.c},
                   {"v", k.v},          {"symbol", in->symbol},
                   {"timeframe", timeframe_name(*tf)}, {"resolution", k.resolution},
                   {"provider", source_name(k.provider, k.imported)}};
      // Staleness and fetch time are only sent for provider-sourced candles; simulated and
      // imported series omit them.
      if (!k.provider.empty()) {
        body["stale"] = k.stale;
        body["fetchedAt"] = iso_time(k.fetched_ms);
      }
      return body.dump();
    }));
  });

  market_route(R"(/api/market/fundamentals/([^/]+))", [&app](RequestCtx &c) {
    // Fundamentals need profile and metrics data as well as prices, so all four kinds are
    // refreshed first.
    auto in = path_instrument(app, c.req, {Kind::Quote, Kind::Daily, Kind::Profile, Kind::Metrics});
    send_text_json(c.res, *app.cached("fundamentals|" + in->symbol, [&app, in] {
      return envelope(app.content->fundamentals(*in, app.moment())).dump();
    }));
  });

  market_route("/api/market/news", [&app](RequestCtx &c) {
    const int64_t limit = int_param(c.req, "limit", 50, 1, 100);
    // General news is not tied to a symbol, so the feed is asked with an empty one.
    if (app.feed) app.feed->ensure("", {Kind::GeneralNews});
    send_text_json(c.res, *app.cached("news|" + std::to_string(limit), [&app, limit] {
      json list = json::array();
      for (const auto &n : app.content->general_news(app.moment())) {
        if (list.size() >= static_cast<size_t>(limit)) break;
        list.push_back(n.to_json());
      }
      return envelope(list).dump();
    }));
  });

  market_route(R"(/api/market/news/([^/]+))", [&app](RequestCtx &c) {
    auto in = path_instrument(app, c.req, {Kind::News});
    const int64_t limit = int_param(c.req, "limit", 50, 1, 100);
    send_text_json(c.res, *app.cached("news|" + in->symbol + "|" + std::to_string(limit), [&app, in, limit] {
      json list = json::array();
      // The content layer is given 25 here, and the request's limit then cuts whatever list comes
      // back.
      for (const auto &n : app.content->company_news(*in, app.moment(), 25)) {
        if (list.size() >= static_cast<size_t>(limit)) break;
        list.push_back(n.to_json());
      }
      return envelope(list).dump();
    }));
  });

  // The symbol comes from the query string and is checked the same way as a path symbol, but no
  // provider refresh is done, so only symbols the market already knows are found.
  market_route("/api/market/stock/insider-transactions", [&app](RequestCtx &c) {
    const std::string symbol = to_upper(trim(text_param(c.req, "symbol")));
    if (symbol.empty()) throw bad_request("Query parameter 'symbol' is required.");
    auto in = valid_symbol(symbol) ? app.market->instrument(symbol) : nullptr;
    if (!in) throw not_found("Unknown symbol '" + symbol + "'.");
    const int64_t limit = int_param(c.req, "limit", 5, 1, 100);
    send_text_json(c.res, *app.cached("insider|" + symbol + "|" + std::to_string(limit), [&app, in, limit] {
      const MarketMoment at = app.moment();
      json list = json::array();
      // Trades are taken from the last 366 days of sessions and cut to limit, which defaults to 5.
      for (const auto &t : app.content->insider_trades(*in, at.session_day - 366, at)) {
        if (list.size() >= static_cast<size_t>(limit)) break;
        list.push_back(insider_json(t));
      }
      return envelope(list).dump();
    }));
  });

  // This route has no cached text: the full 90-argument whale list is cached per market minute,
  // and filtering and paging are redone per request.
  market_route("/api/v1/whales/transactions", [&app](RequestCtx &c) {
    std::string type = to_upper(text_param(c.req, "type"));
    if (type.empty()) type = "ALL";
    if (type != "ALL" && type != "BUY" && type != "SELL")
      throw bad_request("Query parameter 'type' must be ALL, BUY or SELL.");
    const int64_t limit = int_param(c.req, "limit", 50, 1, 200);
    const int64_t page = int_param(c.req, "page", 1, 1, 1000000);
    auto all = app.whale_cache.get(app.cache_key(), [&app] { return app.content->whale_transactions(app.moment(), 90); });
    json rows = json::array();
    int64_t total = 0;
    // Paging is zero-based over the matching rows, e.g. page 3 with limit 50 returns matches 100
    // to 149, while total still counts every match.
    const int64_t first = (page - 1) * limit;
    for (const auto &w : *all) {
      if (type != "ALL" && w.type != type) continue;
      if (total >= first && total < first + limit) rows.push_back(w.to_json());
      ++total;
    }
    send_json(c.res, envelope({{"data", rows}, {"page", page}, {"pageSize", limit}, {"total", total}}));
  });

  market_route("/api/v1/whales/sec-grouped", [&app](RequestCtx &c) {
    const int64_t limit = int_param(c.req, "limit", 50, 1, 500);
    const int64_t days = int_param(c.req, "days", 30, 1, 365);
    const int64_t max = int_param(c.req, "max", 50, 1, 500);
    const std::string key = "sec|" + std::to_string(limit) + "|" + std::to_string(days) + "|" + std::to_string(max);
    send_text_json(c.res, *app.cached(key, [&app, limit, days, max] {
      const MarketMoment at = app.moment();
      // Filings are kept only if they fall within the requested days counted back from now; trades
      // are fetched from five extra sessions earlier so that a late filing of an older trade can
      // still qualify.
      const int64_t since = app.now() - days * kMsPerDay;
      struct Group {
        std::shared_ptr<const Instrument> in;
        std::vector<InsiderTrade> trades;
      };
      std::vector<Group> groups;
      for (const auto &in : app.market->instruments()) {
        if (in->etf) continue;
        std::vector<InsiderTrade> trades;
        for (auto &t : app.content->insider_trades(*in, at.session_day - days - 5, at))
          if (t.filing_ms >= since) trades.push_back(std::move(t));
        if (!trades.empty()) groups.push_back({in, std::move(trades)});
      }
      // Groups are ordered by the filing time of their first trade, newest first, with ties left
      // in instrument order.
      std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        return a.trades.front().filing_ms > b.trades.front().filing_ms;
      });
      json out = json::array();
      for (const auto &g : groups) {
        if (out.size() >= static_cast<size_t>(limit)) break;
        json trades = json::array();
        double net = 0;
        // The net value covers every trade in the group, BUY adding and SELL subtracting (e.g.
        // 100000 bought and 40000 sold gives 60000); only the listed trades are capped at max.
        for (const auto &t : g.trades) {
          if (t.type == "BUY") net += t.value;
          if (t.type == "SELL") net -= t.value;
          if (trades.size() >= static_cast<size_t>(max)) continue;
          trades.push_back({{"insiderName", t.insider_name},
                            {"insiderTitle", t.insider_title},
                            {"transactionType", t.type},
                            {"shares", t.shares},
                            {"priceUSD", t.price},
                            {"valueUSD", t.value},
                            {"transactionDate", date_text(t.transaction_day)},
                            {"filingDate", iso_time(t.filing_ms)},
                            {"filingUrl", t.filing_url}});
        }
        out.push_back({{"symbol", g.in->symbol},
                       {"companyName", g.in->name},
                       {"tradeCount", g.trades.size()},
                       {"netValueUSD", std::round(net)},
                       {"latestFilingDate", iso_time(g.trades.front().filing_ms)},
                       {"insiderTrades", trades},
                       {"provider", "simulated"}});
      }
      return envelope(out).dump();
    }));
  });

  market_route("/api/v1/whales/stats", [&app](RequestCtx &c) {
    send_text_json(c.res, *app.cached("whale-stats", [&app] { return envelope(app.content->whale_stats(app.moment())).dump(); }));
  });

  // When no pick exists the request fails with 503, with error code "unavailable".
  market_route("/api/ai/signals/top", [&app](RequestCtx &c) {
    send_text_json(c.res, *app.cached("top-pick", [&app] {
      json pick = app.signals->top_pick(app.moment());
      if (pick.is_null()) throw ApiError(503, "unavailable", "No pick is available yet.");
      return envelope(pick).dump();
    }));
  });

  market_route("/api/ai/regime/latest", [&app](RequestCtx &c) {
    send_text_json(c.res, *app.cached("regime", [&app] {
      json r = app.signals->regime(app.moment());
      if (r.is_null()) throw ApiError(503, "unavailable", "The market regime is not available yet.");
      return envelope(r).dump();
    }));
  });

  market_route("/api/ai/macro", [&app](RequestCtx &c) {
    send_text_json(c.res, *app.cached("macro", [&app] { return envelope(app.content->macro(app.moment())).dump(); }));
  });

  market_route("/api/v1/terminal/signals", [&app](RequestCtx &c) {
    std::string stream = to_lower(text_param(c.req, "stream"));
    if (stream.empty()) stream = "all";
    if (stream != "all" && stream != "neural" && stream != "flow" && stream != "sentiment")
      throw bad_request("Query parameter 'stream' must be all, neural, flow or sentiment.");
    // minConfidence defaults to 0, so without it no signal is filtered out by confidence.
    const double min_conf = number_param(c.req, "minConfidence").value_or(0);
    if (min_conf < 0 || min_conf > 1) throw bad_request("Query parameter 'minConfidence' must be between 0 and 1.");
    std::set<std::string> symbols;
    const std::string list = text_param(c.req, "symbols");
    // Symbols are parsed like the stocks list, but into a set; an empty set means every symbol is
    // allowed.
    for (size_t pos = 0; pos <= list.size();) {
      size_t comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      const std::string s = to_upper(trim(list.substr(pos, comma - pos)));
      if (!s.empty()) symbols.insert(s);
      pos = comma + 1;
    }
    const int64_t limit = int_param(c.req, "limit", 50, 1, 200);
    // The scan is cached per market minute and the filters run on every request, because stream,
    // confidence, symbols and limit vary.
    auto scan = app.scan_cache.get(app.cache_key(), [&app] { return app.signals->scan(app.moment()); });
    json signals = json::array();
    for (const auto &s : scan->signals) {
      // The limit check comes before the filters, so the loop stops as soon as limit matching
      // signals have been collected.
      if (signals.size() >= static_cast<size_t>(limit)) break;
      if (stream != "all" && s.stream != stream) continue;
      if (s.confidence < min_conf) continue;
      if (!symbols.empty() && !symbols.count(s.symbol)) continue;
      signals.push_back(s.to_json());
    }
    // Latency is rounded and reported as at least 1 ms, e.g. a 0.3 ms scan is shown as 1.
    json meta = {{"engine_latency_ms", std::max<int64_t>(1, std::llround(scan->latency_ms))},
                 {"active_scanners", scan->scanners},
                 {"signals_processed_24h", scan->processed_24h},
                 {"stream", stream},
                 {"generatedAt", iso_time(app.now())}};
    send_json(c.res, envelope({{"signals", signals}, {"meta", meta}}));
  });
}

} // namespace orv
