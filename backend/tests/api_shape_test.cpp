// Each market endpoint answers in the shape its reader in the client takes: bare lists where the
// reader unwraps no envelope, the envelope where it reads `data`, the fields the screens read.
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>

using namespace orvtest;

namespace {

// Every test in this file that uses Api shares one server and signed-in user. get returns the
// parsed body of a GET made with that session.
class Api : public SharedServerSuite<Api> {
public:
  static constexpr const char *kUser = "shape-tester";

protected:
  json get(const std::string &path) { return server_->get_json(path, token_); }
};

// Accepts only a UTC timestamp ending in Z, with optional milliseconds. "2024-01-02T03:04:05.000Z"
// matches, while an offset such as "+00:00" or a non-string value does not. The regex is built
// once and reused.
bool is_iso(const json &v) {
  static const std::regex iso(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?Z$)");
  return v.is_string() && std::regex_match(v.get<std::string>(), iso);
}

// The record shape shared by the stock list and single-stock answers. marketCap may be a number or
// null here. An ASSERT failure returns from this helper only, not from the calling test.
void expect_stock_record(const json &r) {
  ASSERT_TRUE(r.is_object());
  EXPECT_TRUE(r["symbol"].is_string());
  EXPECT_TRUE(r["name"].is_string());
  EXPECT_TRUE(r["price"].is_number());
  EXPECT_GT(r["price"].get<double>(), 0);
  EXPECT_TRUE(r["change"].is_number());
  EXPECT_TRUE(r["percentChange"].is_number());
  EXPECT_TRUE(r["marketCap"].is_number() || r["marketCap"].is_null());
  EXPECT_EQ(r["currency"], "USD");
  EXPECT_EQ(r["provider"], "simulated");
  EXPECT_TRUE(is_iso(r["timestamp"]));
}

// The snapshot is read as it comes. Its stocks carry marketCap as grouped text, while
// /api/market/stocks carries it as a number.
TEST_F(Api, SnapshotIsTheBareBodyWithStocksAndFx) {
  const json s = get("/api/market/snapshot");
  EXPECT_FALSE(s.contains("success")) << "read as it comes, without unwrapping";
  ASSERT_TRUE(s["stocks"].is_array());
  ASSERT_GT(s["stocks"].size(), 300u);
  const json &first = s["stocks"][0];
  EXPECT_TRUE(first["symbol"].is_string());
  EXPECT_TRUE(first["name"].is_string());
  EXPECT_TRUE(first["price"].is_number());
  EXPECT_EQ(first["provider"], "simulated");
  // Market capitalisation as text with comma thousands separators (millions).
  static const std::regex grouped(R"(^\d{1,3}(,\d{3})*$)");
  ASSERT_TRUE(first["marketCap"].is_string());
  // "3,245,000" matches, but "3245000" or "3,24,500" does not.
  EXPECT_TRUE(std::regex_match(first["marketCap"].get<std::string>(), grouped)) << first["marketCap"];
  const json &fx = s["fx"];
  EXPECT_EQ(fx["base"], "USD");
  for (const char *code : {"USD", "INR", "EUR", "JPY", "GBP"}) {
    ASSERT_TRUE(fx["rates"][code].is_number()) << code;
    EXPECT_GT(fx["rates"][code].get<double>(), 0) << code;
  }
  // USD is the base, so its rate is exactly 1.
  EXPECT_DOUBLE_EQ(fx["rates"]["USD"].get<double>(), 1.0);
  EXPECT_TRUE(is_iso(fx["generatedAt"]));
}

// The list must be in descending market cap with unique symbols and more than 300 entries.
TEST_F(Api, StockListIsABareListOfStocksLargestFirst) {
  const json list = get("/api/market/stocks");
  ASSERT_TRUE(list.is_array());
  ASSERT_GT(list.size(), 300u);
  // Starting above any real cap lets the first record pass. Equal caps are allowed because the
  // check is LE.
  double prev = 1e300;
  std::set<std::string> symbols;
  for (const auto &r : list) {
    expect_stock_record(r);
    EXPECT_EQ(r["type"], "stock");
    // get<double> throws on a null, so here every record must carry a numeric cap, which is
    // stricter than expect_stock_record alone.
    const double cap = r["marketCap"].get<double>();
    EXPECT_LE(cap, prev);
    prev = cap;
    symbols.insert(r["symbol"]);
  }
  EXPECT_EQ(symbols.size(), list.size());
  // Millions of dollars: the largest companies are worth trillions.
  EXPECT_GT(list[0]["marketCap"].get<double>(), 1e6);
  // In millions of dollars, this bound places the largest company between 1 and 100 trillion
  // dollars.
  EXPECT_LT(list[0]["marketCap"].get<double>(), 1e8);
}

// Twenty-five symbols, including the dotted BRK.B, must come back one per symbol in the order they
// were asked for.
TEST_F(Api, WatchlistAnswersEverySymbolInOrder) {
  const std::vector<std::string> watch = {"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "META", "TSLA", "AVGO", "JPM",
                                          "GS",   "BAC",  "V",    "MA",    "WMT",  "COST", "KO",   "PEP",  "NFLX",
                                          "BRK.B", "XOM", "CVX",  "JNJ",   "UNH",  "GE",   "AMD"};
  std::string joined;
  // Joins the symbols with commas and no leading comma: "AAPL,MSFT,…".
  for (const auto &s : watch) joined += (joined.empty() ? "" : ",") + s;
  const json list = get("/api/market/stocks?symbols=" + joined);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), watch.size());
  for (size_t i = 0; i < watch.size(); ++i) EXPECT_EQ(list[i]["symbol"], watch[i]);
  // Unknown symbols are left out rather than failing the whole list.
  EXPECT_EQ(get("/api/market/stocks?symbols=AAPL,NOPE1,MSFT").size(), 2u);
}

// Search matches names case-insensitively ("apple" finds AAPL) and symbols by substring.
TEST_F(Api, SearchFindsBySymbolOrNameAsABareList) {
  json byname = get("/api/market/stocks?search=apple");
  ASSERT_TRUE(byname.is_array());
  ASSERT_FALSE(byname.empty());
  EXPECT_EQ(byname[0]["symbol"], "AAPL");
  json bysym = get("/api/market/stocks?search=MS");
  ASSERT_FALSE(bysym.empty());
  // "MS" is both an exact symbol and a substring of others such as MSFT, so this pins the exact
  // match to the front.
  EXPECT_EQ(bysym[0]["symbol"], "MS") << "an exact symbol comes first";
  for (const auto &r : bysym) {
    const std::string sym = r["symbol"], name = r["name"];
    // Symbol and name are joined with a space, so a match cannot be made across the two, such as a
    // symbol ending in "m" followed by a name starting with "s".
    std::string low = sym + " " + name;
    for (auto &c : low) c = static_cast<char>(tolower(c));
    EXPECT_NE(low.find("ms"), std::string::npos) << sym;
  }
  // A term that matches nothing gives an empty list, not an error.
  EXPECT_TRUE(get("/api/market/stocks?search=zzzzqqq").empty());
  // Funds are found by search too.
  EXPECT_EQ(get("/api/market/stocks?search=XLK")[0]["symbol"], "XLK");
}

// A symbol in the path, including a dotted one and a fund, still answers a list holding exactly
// one record.
TEST_F(Api, SingleStockIsABareListOfOne) {
  for (const char *s : {"AAPL", "BRK.B", "SPY"}) {
    const json list = get(std::string("/api/market/stocks/") + s);
    ASSERT_TRUE(list.is_array()) << s;
    ASSERT_EQ(list.size(), 1u) << s;
    expect_stock_record(list[0]);
    EXPECT_EQ(list[0]["symbol"], s);
  }
}

// Reuses Api's shared server and get, with the timeframe string as the parameter.
class Candles : public Api, public ::testing::WithParamInterface<const char *> {};

// Candles come as a column block with status "s", where every column has as many entries as the
// integer timestamps in "t", which strictly increase.
TEST_P(Candles, ColumnBlockWithStatusOk) {
  const json k = get(std::string("/api/market/candles/MSFT?timeframe=") + GetParam());
  EXPECT_FALSE(k.contains("success"));
  EXPECT_EQ(k["s"], "ok");
  ASSERT_TRUE(k["t"].is_array());
  ASSERT_FALSE(k["t"].empty());
  for (const char *col : {"o", "h", "l", "c", "v"}) {
    ASSERT_TRUE(k[col].is_array()) << col;
    EXPECT_EQ(k[col].size(), k["t"].size()) << col;
  }
  for (size_t i = 0; i < k["t"].size(); ++i) {
    ASSERT_TRUE(k["t"][i].is_number_integer());
    // The first bar has no predecessor to compare with.
    if (i) {
      ASSERT_LT(k["t"][i - 1].get<int64_t>(), k["t"][i].get<int64_t>());
    }
  }
  // Seconds, not milliseconds.
  EXPECT_LT(k["t"].back().get<int64_t>(), kMarketOpenNoon / 1000 + 1);
  // kMarketOpenNoon is divided by 1000 here, so it is in milliseconds. The last bar must fall in
  // the 400 days up to and including that second.
  EXPECT_GT(k["t"].back().get<int64_t>(), kMarketOpenNoon / 1000 - 400LL * 86400);
  EXPECT_EQ(k["provider"], "simulated");
  // The last close is the current price of the stock list.
  EXPECT_DOUBLE_EQ(k["c"].back().get<double>(), get("/api/market/stocks/MSFT")[0]["price"].get<double>());
}

// The candle test runs once for each of these nine timeframes.
INSTANTIATE_TEST_SUITE_P(Timeframes, Candles,
                         ::testing::Values("1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "MAX"));

// With no timeframe in the query, the answer reports "1M".
TEST_F(Api, CandlesDefaultToOneMonth) {
  EXPECT_EQ(get("/api/market/candles/MSFT")["timeframe"], "1M");
}

// Fundamentals come in the envelope and must agree with the live quote. The current price and
// market cap are equal, and the P/E is price over EPS within 0.1; for example, price 180 with EPS
// 6 should give about 30.
TEST_F(Api, FundamentalsCarryWhatTheDetailPageReads) {
  const json body = get("/api/market/fundamentals/AAPL");
  EXPECT_EQ(body["success"], true);
  const json &f = body["data"];
  EXPECT_EQ(f["name"], "Apple Inc.");
  EXPECT_EQ(f["sector"], "Technology");
  EXPECT_TRUE(f["marketCap"].is_number());
  EXPECT_TRUE(f["valuation"]["peRatio"].is_number());
  EXPECT_TRUE(f["profitability"]["roe"].is_number());
  for (const char *k : {"current", "eps", "beta"}) EXPECT_TRUE(f["priceStats"][k].is_number()) << k;
  const json quote = get("/api/market/stocks/AAPL")[0];
  EXPECT_DOUBLE_EQ(f["priceStats"]["current"].get<double>(), quote["price"].get<double>());
  EXPECT_DOUBLE_EQ(f["marketCap"].get<double>(), quote["marketCap"].get<double>());
  EXPECT_NEAR(f["valuation"]["peRatio"].get<double>(),
              quote["price"].get<double>() / f["priceStats"]["eps"].get<double>(), 0.1);
  EXPECT_EQ(f["provider"], "simulated");
  // Funds have no return on equity.
  EXPECT_TRUE(get("/api/market/fundamentals/SPY")["data"]["profitability"]["roe"].is_null());
}

// Checks a news envelope, where each item has an https link, a known source, a unique id and an
// ISO time, newest first. An empty symbol skips the per-item symbol check, as used for the general
// feed.
void expect_news(const json &body, const std::string &symbol) {
  static const std::set<std::string> sources = {"Yahoo Finance", "Seeking Alpha", "Benzinga",
                                                "ChartMill",     "Reuters",       "Bloomberg"};
  EXPECT_EQ(body["success"], true);
  const json &list = body["data"];
  ASSERT_TRUE(list.is_array());
  ASSERT_FALSE(list.empty());
  std::set<std::string> ids;
  // ISO times of fixed width sort correctly as strings, and "9999" sorts after every one of them,
  // so the first item always passes.
  std::string prev = "9999";
  for (const auto &n : list) {
    EXPECT_TRUE(n["title"].is_string());
    EXPECT_EQ(n["url"].get<std::string>().rfind("https://", 0), 0u);
    EXPECT_TRUE(sources.count(n["source"])) << n["source"];
    ASSERT_TRUE(is_iso(n["publishedAt"]));
    EXPECT_LE(n["publishedAt"].get<std::string>(), prev) << "newest first";
    prev = n["publishedAt"];
    // A string comparison against a fixed cutoff in the same ISO format.
    EXPECT_LE(n["publishedAt"].get<std::string>(), "2026-03-04T17:00:00.000Z") << "nothing from the future";
    // insert(...).second is false for an id already seen.
    EXPECT_TRUE(ids.insert(n["id"]).second);
    EXPECT_EQ(n["provider"], "simulated");
    if (!symbol.empty()) {
      EXPECT_EQ(n["symbol"], symbol);
    }
  }
}

// Checks both the general feed and one symbol's feed.
TEST_F(Api, NewsIsAnEnvelopedListNewestFirst) {
  expect_news(get("/api/market/news"), "");
  expect_news(get("/api/market/news/NVDA"), "NVDA");
}

// At most 15 rows come back when limit=15, and five when no limit is given.
TEST_F(Api, InsiderTransactionsForTheDetailPage) {
  const json body = get("/api/market/stock/insider-transactions?symbol=AAPL&limit=15");
  EXPECT_EQ(body["success"], true);
  ASSERT_TRUE(body["data"].is_array());
  ASSERT_FALSE(body["data"].empty());
  EXPECT_LE(body["data"].size(), 15u);
  for (const auto &t : body["data"]) {
    EXPECT_TRUE(t["name"].is_string());
    // The page shows `share` as the shares traded, beside the signed change.
    ASSERT_TRUE(t["share"].is_number());
    ASSERT_TRUE(t["change"].is_number());
    EXPECT_GT(t["share"].get<double>(), 0);
    // share is the unsigned size of the signed change; for example, a change of -1200 shows a
    // share of 1200.
    EXPECT_DOUBLE_EQ(t["share"].get<double>(), std::abs(t["change"].get<double>()));
    // The change is positive exactly when the type is BUY or OPTION_EXERCISE; every other type
    // must carry a negative change.
    EXPECT_EQ(t["change"].get<double>() > 0, t["transactionType"] == "BUY" || t["transactionType"] == "OPTION_EXERCISE");
    // The tolerance is 0.1 % of the value plus a cent; for example, 1000 shares at 150.25 gives
    // 150250, allowed to differ by about 150.26.
    EXPECT_NEAR(t["value"].get<double>(), t["share"].get<double>() * t["transactionPrice"].get<double>(),
                t["value"].get<double>() * 0.001 + 0.01);
    EXPECT_TRUE(t["sharesHeldAfter"].is_number());
    EXPECT_TRUE(std::regex_match(t["transactionDate"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    // YYYY-MM-DD strings compare in date order, so a filing may not come before its trade.
    EXPECT_GE(t["filingDate"].get<std::string>(), t["transactionDate"].get<std::string>());
    EXPECT_EQ(t["symbol"], "AAPL");
  }
  EXPECT_EQ(get("/api/market/stock/insider-transactions?symbol=AAPL")["data"].size(), 5u) << "default limit";
}

// The whale list nests a second data object holding the page, pageSize, total and rows inside the
// usual envelope.
TEST_F(Api, WhaleTransactionsArePagedInsideData) {
  const json p1 = get("/api/v1/whales/transactions?type=ALL&limit=50&page=1");
  const json &d = p1["data"];
  ASSERT_TRUE(d["data"].is_array());
  EXPECT_EQ(d["page"], 1);
  EXPECT_EQ(d["pageSize"], 50);
  const int64_t total = d["total"];
  // More than 50 in total means page 1 must be full and page 2 must exist.
  ASSERT_GT(total, 50);
  EXPECT_EQ(d["data"].size(), 50u);
  for (const auto &w : d["data"]) {
    for (const char *k : {"id", "symbol", "entityName", "position", "type", "filingDate", "sourceUrl"})
      EXPECT_TRUE(w[k].is_string()) << k;
    EXPECT_TRUE(w["shares"].is_number());
    EXPECT_TRUE(w["totalValue"].is_number());
    EXPECT_TRUE(is_iso(w["filingDate"]));
  }
  const json p2 = get("/api/v1/whales/transactions?type=ALL&limit=50&page=2");
  EXPECT_EQ(p2["data"]["total"], total);
  // Page 2 must start with a different row, so the pages do not repeat.
  EXPECT_NE(p2["data"]["data"][0]["id"], d["data"][0]["id"]);
  // With the BUY filter applied, every row must be a buy and the total must be smaller than for
  // ALL.
  const json buys = get("/api/v1/whales/transactions?type=BUY&limit=200&page=1");
  for (const auto &w : buys["data"]["data"]) EXPECT_EQ(w["type"], "BUY");
  EXPECT_LT(buys["data"]["total"].get<int64_t>(), total);
}

// Groups are capped by limit=20 and the trades in each group by max=3. Each filing date is
// compared as a string against a fixed cutoff.
TEST_F(Api, SecGroupedNestsInsiderTradesPerSymbol) {
  const json body = get("/api/v1/whales/sec-grouped?limit=20&days=30&max=3");
  ASSERT_TRUE(body["data"].is_array());
  ASSERT_FALSE(body["data"].empty());
  EXPECT_LE(body["data"].size(), 20u);
  for (const auto &g : body["data"]) {
    EXPECT_TRUE(g["symbol"].is_string());
    ASSERT_TRUE(g["insiderTrades"].is_array());
    EXPECT_LE(g["insiderTrades"].size(), 3u);
    for (const auto &t : g["insiderTrades"]) {
      for (const char *k : {"insiderName", "insiderTitle", "transactionType", "filingUrl"})
        EXPECT_TRUE(t[k].is_string()) << k;
      for (const char *k : {"shares", "priceUSD", "valueUSD"}) EXPECT_TRUE(t[k].is_number()) << k;
      ASSERT_TRUE(is_iso(t["filingDate"]));
      EXPECT_GE(t["filingDate"].get<std::string>(), "2026-02-02");
    }
  }
}

// Each dashboard summary sits under data, with the fields the dashboard reads.
TEST_F(Api, DashboardSummariesAreEnveloped) {
  const json stats = get("/api/v1/whales/stats")["data"];
  EXPECT_TRUE(stats["weeklyBuyIn"].is_number());
  EXPECT_TRUE(stats["totalAumTracked"].is_number());
  const json top = get("/api/ai/signals/top")["data"];
  EXPECT_TRUE(top["symbol"].is_string());
  EXPECT_TRUE(top["bias"] == "Bullish" || top["bias"] == "Bearish");
  const json regime = get("/api/ai/regime/latest")["data"];
  EXPECT_TRUE(regime["regime"].is_string());
  EXPECT_TRUE(regime["confidence"].is_number());
  const json macro = get("/api/ai/macro")["data"];
  ASSERT_TRUE(macro.is_array());
  ASSERT_FALSE(macro.empty());
  for (const auto &m : macro) {
    EXPECT_TRUE(m["symbol"].is_string());
    EXPECT_TRUE(m["price"].is_number());
    EXPECT_EQ(m["provider"], "simulated");
  }
}

// The terminal feed with an empty query string must return signals and numeric meta. Confidence
// here runs from 0 to 1, unlike the 0 to 100 used for patterns.
TEST_F(Api, TerminalSignalsAndTheirFilters) {
  const json all = get("/api/v1/terminal/signals?");
  const json &feed = all["data"];
  ASSERT_TRUE(feed["signals"].is_array());
  ASSERT_FALSE(feed["signals"].empty());
  for (const char *k : {"engine_latency_ms", "active_scanners", "signals_processed_24h"})
    EXPECT_TRUE(feed["meta"][k].is_number()) << k;
  std::set<std::string> streams;
  for (const auto &s : feed["signals"]) {
    EXPECT_TRUE(s["id"].is_string());
    EXPECT_TRUE(is_iso(s["timestamp"]));
    EXPECT_TRUE(s["type"].is_string());
    EXPECT_TRUE(s["summary"].is_string());
    EXPECT_GE(s["confidence"].get<double>(), 0);
    EXPECT_LE(s["confidence"].get<double>(), 1);
    EXPECT_TRUE(s["source"]["label"].is_string());
    EXPECT_EQ(s["source"]["url"].get<std::string>().rfind("https://", 0), 0u);
    streams.insert(s["stream"]);
  }
  // Each stream filter may return only its own stream; limit=200 makes the check see many rows.
  for (const char *stream : {"neural", "flow", "sentiment"}) {
    const json f = get(std::string("/api/v1/terminal/signals?stream=") + stream + "&limit=200");
    for (const auto &s : f["data"]["signals"]) EXPECT_EQ(s["stream"], stream);
  }
  const json confident = get("/api/v1/terminal/signals?minConfidence=0.8");
  for (const auto &s : confident["data"]["signals"]) EXPECT_GE(s["confidence"].get<double>(), 0.8);
  // Filters on the first signal's own symbol, so the filtered feed is known to be non-empty.
  const std::string sym = feed["signals"][0]["symbol"];
  const json one = get("/api/v1/terminal/signals?symbols=" + sym + "&limit=200");
  ASSERT_FALSE(one["data"]["signals"].empty());
  for (const auto &s : one["data"]["signals"]) EXPECT_EQ(s["symbol"], sym);
  EXPECT_EQ(get("/api/v1/terminal/signals?limit=3")["data"]["signals"].size(), 3u);
}

// Each test here starts its own server, so the releases folder begins empty and the first request
// is a 404.
TEST(ReleaseManifests, ServedFromTheReleasesFolderOnly) {
  TestServer s;
  auto c = s.client();
  EXPECT_EQ(c->Get("/update/windows-x86_64/latest.json")->status, 404) << "nothing released yet";
  const json manifest = {{"version", "1.5.0"},
                         {"pub_date", "2026-03-01T00:00:00Z"},
                         {"notes", "Faster charts"},
                         {"platforms", {{"windows-x86_64", {{"url", "https://example.invalid/o.msi"}, {"signature", "sig"}}}}}};
  std::filesystem::create_directories(s.data_dir() / "releases" / "windows-x86_64");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next request.
  std::ofstream(s.data_dir() / "releases" / "windows-x86_64" / "latest.json") << manifest.dump();
  auto r = c->Get("/update/windows-x86_64/latest.json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The served manifest must parse to the same JSON that was written.
  EXPECT_EQ(json::parse(r->body), manifest);
  // No way out of the releases folder, and no odd target names.
  std::ofstream(s.data_dir() / "secret.json") << "{}";
  for (const char *bad : {"/update/..%2F..%2Fsecret/latest.json", "/update/%2e%2e/latest.json",
                          "/update/..%2fsecret.json%00/latest.json", "/update/Windows/latest.json",
                          "/update/-x/latest.json"}) {
    auto b = c->Get(bad);
    ASSERT_TRUE(b) << bad;
    EXPECT_EQ(b->status, 404) << bad;
  }
}

// A 200000-byte package in a target folder is served whole as application/octet-stream.
TEST(ReleaseManifests, PackagesAreServedBesideTheirManifest) {
  TestServer s;
  auto c = s.client();
  const std::string package(200000, 'p');
  std::filesystem::create_directories(s.data_dir() / "releases" / "linux-x86_64");
  std::ofstream(s.data_dir() / "releases" / "linux-x86_64" / "orvantide-1.5.0-linux-x86_64", std::ios::binary) << package;
  auto r = c->Get("/update/linux-x86_64/orvantide-1.5.0-linux-x86_64");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
  // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure prints the size rather than the
  // whole body.
  EXPECT_TRUE(r->body == package) << r->body.size();
  // A file directly under releases, outside any target folder, which only an escaping path could
  // reach.
  std::ofstream(s.data_dir() / "releases" / "secret") << "x";
  for (const char *bad : {"/update/linux-x86_64/missing", "/update/linux-x86_64/..%2F..%2Forvantide.db",
                          "/update/linux-x86_64/.hidden", "/update/..%2Flinux-x86_64/secret", "/update/linux-x86_64/%2e%2e"}) {
    auto b = c->Get(bad);
    ASSERT_TRUE(b) << bad;
    EXPECT_EQ(b->status, 404) << bad;
  }
}

// The built client lives in base/dist, and outside.txt sits beside dist in base, so only an escape
// from dist could serve it.
TEST(ClientServing, ServesTheBuiltClientAndItsRoutes) {
  TempDir base;
  const auto dist = base.path() / "dist";
  std::filesystem::create_directories(dist / "assets");
  std::ofstream(dist / "index.html") << "<!doctype html><title>client</title>";
  std::ofstream(dist / "assets" / "app.js") << "console.log(1)";
  TestServerOptions o;
  o.client_dir = dist;
  TestServer s(o);
  auto c = s.client();
  auto root = c->Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 200);
  EXPECT_NE(root->body.find("client"), std::string::npos);
  // The request offers compressed encodings, yet the asset must come back uncompressed, marked
  // immutable, and typed as JavaScript.
  httplib::Headers br = {{"Accept-Encoding", "gzip, deflate, br"}};
  auto js = c->Get("/assets/app.js", br);
  EXPECT_EQ(js->status, 200);
  EXPECT_NE(js->get_header_value("Content-Type").find("javascript"), std::string::npos);
  EXPECT_NE(js->get_header_value("Cache-Control").find("immutable"), std::string::npos);
  EXPECT_TRUE(js->get_header_value("Content-Encoding").empty()) << "files go out as they are";
  // A missing asset is a 404, not the page; nothing outside the folder is reachable.
  EXPECT_EQ(c->Get("/assets/missing.js")->status, 404);
  std::ofstream(base.path() / "outside.txt") << "secret";
  EXPECT_EQ(c->Get("/../outside.txt")->status, 404);
  EXPECT_EQ(c->Get("/assets/..%2F..%2Foutside.txt")->status, 404);
  // A client route answered with the page; API paths stay JSON.
  auto route = c->Get("/stocks/AAPL");
  EXPECT_EQ(route->status, 200);
  EXPECT_NE(route->body.find("client"), std::string::npos);
  // The liveness probe needs no session; it lives outside "/api".
  EXPECT_EQ(c->Get("/health")->status, 200);
  // An unknown path under /api gets a JSON 404 with success false, not the page.
  auto api = c->Get("/api/nothing-here");
  EXPECT_EQ(api->status, 404);
  EXPECT_EQ(json::parse(api->body)["success"], false);
}

} // namespace
