// The analysis endpoints through the real server: the predictor and its stored signal, news
// sentiment and its lookup, the market regime and sector rotation; their shapes as the pages read
// them, what is stored and cached, determinism, and a clear JSON error for every bad request.
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace orvtest;

namespace {

// Accepts UTC timestamps with an optional three-digit millisecond part and a required Z; the regex
// is compiled once.
bool is_iso(const json &v) {
  static const std::regex iso(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?Z$)");
  return v.is_string() && std::regex_match(v.get<std::string>(), iso);
}

// True only for a non-empty array in which every entry is a non-empty string.
bool non_empty_texts(const json &list) {
  if (!list.is_array() || list.empty()) return false;
  for (const auto &t : list)
    if (!t.is_string() || t.get<std::string>().empty()) return false;
  return true;
}

class Analyses : public SharedServerSuite<Analyses> {
public:
  static constexpr const char *kUser = "analyst";

protected:
  // A GET as the suite's signed-in user, answered as parsed JSON.
  json get(const std::string &path) { return server_->get_json(path, token_); }
  // A missing response or a non-200 status fails the test but still returns null or the parsed
  // body, so the caller's later checks report too. A body that is not JSON parses to a discarded
  // value instead of throwing.
  json post(const std::string &path, const json &body) {
    auto r = server_->post(path, token_, body.dump());
    EXPECT_TRUE(r);
    if (!r) return nullptr;
    EXPECT_EQ(r->status, 200) << path << "\n" << r->body.substr(0, 400);
    return json::parse(r->body, nullptr, false);
  }
};

TEST_F(Analyses, PredictorAnswersASignalThePagesRead) {
  // The padded, lower-case symbol must come back as MSFT, so the endpoint trims and upper-cases
  // it.
  const json r = post("/api/ai/stock-predictor", {{"symbol", " msft "}, {"timeframe", "medium"}});
  ASSERT_EQ(r["success"], true);
  const json &d = r["data"];
  // A first generation is never cached, yet cachedAt is still stamped.
  EXPECT_EQ(d["cached"], false);
  EXPECT_TRUE(is_iso(d["cachedAt"]));
  const json &s = d["signal"];
  EXPECT_EQ(s["symbol"], "MSFT");
  // Labels are compared exactly, case included.
  EXPECT_TRUE(std::set<std::string>({"Bullish", "Bearish", "Neutral"}).count(s["bias"]));
  EXPECT_TRUE(std::set<std::string>({"High", "Medium", "Low"}).count(s["confidence"]));
  EXPECT_TRUE(non_empty_texts(s["keyFactors"]));
  EXPECT_TRUE(non_empty_texts(s["risks"]));
  EXPECT_NE(s["outlook"].get<std::string>().find("| Indicator | Value | Score |"), std::string::npos);
  EXPECT_TRUE(s["expectedChangePercent"].is_number());
  // The medium timeframe answers a horizon of 20 days.
  EXPECT_EQ(s["horizonDays"], 20);
  EXPECT_TRUE(s["missing"].empty()) << "years of simulated history fill every indicator";
  // Computed from the market's own prices: the analysis is at today's price.
  const json quote = get("/api/market/stocks/MSFT")[0];
  // The prices are compared exactly, so both must come from the same price value.
  EXPECT_DOUBLE_EQ(s["price"].get<double>(), quote["price"].get<double>());
  // RSI must lie strictly between 0 and 100, which rules out a series of only gains or only
  // losses.
  EXPECT_GT(s["indicators"]["rsi14"].get<double>(), 0);
  EXPECT_LT(s["indicators"]["rsi14"].get<double>(), 100);
}

TEST_F(Analyses, LookupAnswersTheStoredSignalUntilTheNextGeneration) {
  const std::string lookup = "/api/ai/signal/NVDA?timeframe=medium&botId=stock-predictor-v1";
  // This needs NVDA to be untouched by any earlier request on this server, or the first lookup
  // would already find a signal.
  json before = get(lookup);
  EXPECT_EQ(before["success"], true);
  EXPECT_TRUE(before["data"]["signal"].is_null()) << "nothing generated yet";
  EXPECT_EQ(before["data"]["cached"], false);

  const json made = post("/api/ai/stock-predictor", {{"symbol", "NVDA"}, {"timeframe", "medium"}})["data"];
  const json found = get(lookup)["data"];
  // After generation the lookup returns the stored signal, with cached true and the cachedAt of
  // that generation.
  EXPECT_EQ(found["cached"], true);
  EXPECT_EQ(found["cachedAt"], made["cachedAt"]);
  EXPECT_EQ(found["signal"], made["signal"]);
  // Another timeframe for the same symbol has its own slot, which is still empty.
  EXPECT_TRUE(get("/api/ai/signal/NVDA?timeframe=short")["data"]["signal"].is_null()) << "stored per horizon";

  // With the current price, the change since the analysis.
  const double price = made["signal"]["price"];
  // std::to_string prints six decimals, so the price sent is slightly rounded; hence the 0.01
  // tolerance around 10 percent.
  const json priced = get(lookup + "&price=" + std::to_string(price * 1.1))["data"];
  EXPECT_NEAR(priced["priceChangeSinceAnalysisPercent"].get<double>(), 10.0, 0.01);

  // Within the minute a second generation is the same analysis; minutes later a new one replaces it.
  EXPECT_EQ(post("/api/ai/stock-predictor", {{"symbol", "NVDA"}, {"timeframe", "medium"}})["data"], made);
  // Five minutes on the server's test clock move past the one-minute window; the clock stays
  // advanced for later requests on this server.
  server_->clock().advance(5 * 60 * 1000);
  const json later = post("/api/ai/stock-predictor", {{"symbol", "NVDA"}, {"timeframe", "medium"}})["data"];
  EXPECT_NE(later["cachedAt"], made["cachedAt"]);
  // The new generation replaces the stored one, so the lookup now reports the later time.
  EXPECT_EQ(get(lookup)["data"]["cachedAt"], later["cachedAt"]);
}

TEST(AnalysesDeterminism, TheSameSeedAndTimeGiveTheSameAnswers) {
  // Two separate servers with different users are used; equal bodies show that the answers depend
  // on neither the instance nor the user.
  TestServer a, b;
  const std::string ta = a.sign_in("first"), tb = b.sign_in("second");
  for (const auto &[path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/ai/stock-predictor", R"({"symbol":"AAPL","timeframe":"long"})"},
           {"/api/ai/news-sentiment/AAPL", R"({"timeframe":"7d"})"},
           {"/api/ai/market-regime", R"({"marketIndex":"NASDAQ","timeframe":"6M"})"},
           {"/api/ai/sector-rotation", R"({"currentSectors":[],"timeframe":"1M"})"}}) {
    auto ra = a.post(path, ta, body), rb = b.post(path, tb, body);
    ASSERT_TRUE(ra && rb) << path;
    EXPECT_EQ(ra->status, 200) << path;
    // Bodies are compared byte for byte, so field order and number formatting must match too.
    EXPECT_EQ(ra->body, rb->body) << path;
  }
}

TEST_F(Analyses, NewsSentimentIsStoredPerWindow) {
  const std::string base = "/api/ai/news-sentiment/AMZN";
  // Nothing is stored for the 7d window before the first POST.
  EXPECT_TRUE(get(base + "?timeframe=7d")["data"]["sentiment"].is_null());

  const json r = post(base, {{"timeframe", "7d"}});
  ASSERT_EQ(r["success"], true);
  const json &s = r["data"];
  EXPECT_EQ(s["symbol"], "AMZN");
  EXPECT_EQ(s["cached"], false);
  EXPECT_TRUE(std::set<std::string>({"Bullish", "Bearish", "Neutral"}).count(s["bias"]));
  // The overall score is on a 0..1 scale, while each headline's score below is on -1..1.
  EXPECT_GE(s["sentiment_score"].get<double>(), 0.0);
  EXPECT_LE(s["sentiment_score"].get<double>(), 1.0);
  EXPECT_FALSE(s["sentiment_thesis"].get<std::string>().empty());
  EXPECT_TRUE(s["signals"].is_array());
  EXPECT_TRUE(s["risks"].is_array());
  EXPECT_TRUE(is_iso(s["generatedAt"]));
  EXPECT_NE(s["reasoning"].get<std::string>().find("| Published | Source | Headline | Score | Weight |"), std::string::npos);
  // The headlines are the company's news of the last seven days, each with its score.
  const json news = get("/api/market/news/AMZN");
  // News datetime is in seconds, hence the *1000 before comparing with the clock's milliseconds;
  // only items strictly newer than seven days count.
  const int64_t week_ago = server_->clock().now_ms() - 7 * 86400000LL;
  // Multisets keep repeated titles, so each headline must be scored as many times as it appears.
  std::multiset<std::string> recent, scored;
  for (const auto &n : news["data"])
    if (n["datetime"].get<int64_t>() * 1000 > week_ago) recent.insert(n["title"].get<std::string>());
  for (const auto &h : s["headlines"]) {
    scored.insert(h["title"].get<std::string>());
    EXPECT_GE(h["score"].get<double>(), -1.0);
    EXPECT_LE(h["score"].get<double>(), 1.0);
  }
  ASSERT_FALSE(recent.empty()) << "a week of simulated news about a large company";
  // The scored headlines are exactly the week's news, no more and no fewer.
  EXPECT_EQ(scored, recent);
  EXPECT_EQ(s["aggregate"]["count"], s["headlines"].size());

  const json found = get(base + "?timeframe=7d")["data"];
  EXPECT_EQ(found["cached"], true);
  // The stored record is the POST answer without its cached flag.
  json expected = s;
  expected.erase("cached");
  EXPECT_EQ(found["sentiment"], expected);
  EXPECT_TRUE(get(base + "?timeframe=24h")["data"]["sentiment"].is_null()) << "the other window is its own";
}

TEST_F(Analyses, MarketRegimeFollowsTheToolConvention) {
  const json body = {{"marketIndex", "S&P 500"}, {"timeframe", "3M"}};
  auto first = server_->post("/api/ai/market-regime", token_, body.dump());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  const json r = json::parse(first->body);
  EXPECT_EQ(r["success"], true);
  // Unlike the predictor, the regime tool puts cached and generatedAt at the top level beside
  // data.
  EXPECT_EQ(r["cached"], false);
  EXPECT_TRUE(is_iso(r["generatedAt"]));
  const json &d = r["data"];
  EXPECT_TRUE(std::set<std::string>({"Bull", "Bear", "Sideways", "High Volatility"}).count(d["regime"])) << d["regime"];
  // Confidence is bounded to 30..95.
  EXPECT_GE(d["confidence"].get<double>(), 30);
  EXPECT_LE(d["confidence"].get<double>(), 95);
  ASSERT_GE(d["indicators"].size(), 5u);
  for (const auto &i : d["indicators"]) {
    EXPECT_FALSE(i["name"].get<std::string>().empty());
    EXPECT_TRUE(std::set<std::string>({"Bullish", "Bearish", "Neutral"}).count(i["status"])) << i;
  }
  // The historical comparison is phrased in sessions.
  EXPECT_NE(d["historicalComparison"].get<std::string>().find("sessions"), std::string::npos);
  EXPECT_FALSE(d["positioning"].get<std::string>().empty());
  // Breadth is a number for the S&P 500 here and null for the NASDAQ below.
  EXPECT_TRUE(d["figures"]["breadthPercent"].is_number()) << "the universe covers the S&P 500";

  // The same request in the same minute is the stored answer.
  const json again = post("/api/ai/market-regime", body);
  // The same body within the same minute returns the stored answer with its original generatedAt.
  EXPECT_EQ(again["cached"], true);
  EXPECT_EQ(again["generatedAt"], r["generatedAt"]);
  EXPECT_EQ(again["data"], d);

  // With no timeframe given, the answer reports 3M and reads the index through QQQ.
  const json nasdaq = post("/api/ai/market-regime", {{"marketIndex", "NASDAQ"}})["data"];
  EXPECT_EQ(nasdaq["timeframe"], "3M") << "the page's default lookback";
  EXPECT_EQ(nasdaq["symbol"], "QQQ");
  EXPECT_TRUE(nasdaq["figures"]["breadthPercent"].is_null()) << "no member list for the NASDAQ";
}

TEST_F(Analyses, DashboardRegimeCardUsesTheSameRule) {
  // The card votes only with the moving averages and the volatility level; the tool's figures for
  // the S&P 500 give the same reading under that rule.
  const json card = get("/api/ai/regime/latest")["data"];
  const json tool = post("/api/ai/market-regime", {{"marketIndex", "S&P 500"}, {"timeframe", "1Y"}})["data"];
  const json &f = tool["figures"];
  // Example: price 110, sma200 100, sma50 105 and volatility 20 give Bull Trend; a volatility
  // above 28 wins over any trend.
  const double price = f["price"], s50 = f["sma50"], s200 = f["sma200"], vol = f["volatility20Percent"];
  const std::string expected = vol > 28.0                      ? "High Volatility"
                               : price > s200 && s50 > s200    ? "Bull Trend"
                               : price < s200 && s50 < s200    ? "Bear Trend"
                                                               : "Sideways";
  // The card's labels are Bull Trend and Bear Trend, not the tool's Bull and Bear.
  EXPECT_EQ(card["regime"], expected);
}

TEST_F(Analyses, SectorRotationRanksTheSectorFunds) {
  const json r = post("/api/ai/sector-rotation", {{"currentSectors", json::array()}, {"timeframe", "1M"}});
  EXPECT_EQ(r["success"], true);
  const json &d = r["data"];
  // There are three leaders and three laggards out of eleven sector funds.
  ASSERT_EQ(d["topSectors"].size(), 3u);
  ASSERT_EQ(d["laggingSectors"].size(), 3u);
  ASSERT_EQ(d["sectors"].size(), 11u);
  // Ranked by relative strength: the first three are the leaders, the last three the laggards.
  double prev = 1e9;
  for (const auto &s : d["sectors"]) {
    EXPECT_LE(s["relativePercent"].get<double>(), prev);
    prev = s["relativePercent"];
  }
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d["topSectors"][i], d["sectors"][i]["sector"]);
    // Laggards are listed weakest first: laggingSectors[0] is the last entry of the ranking.
    EXPECT_EQ(d["laggingSectors"][i], d["sectors"][10 - i]["sector"]);
  }
  ASSERT_TRUE(d["historicalWinRate"].is_number());
  EXPECT_GE(d["historicalWinRate"].get<double>(), 0);
  EXPECT_LE(d["historicalWinRate"].get<double>(), 100);
  // More than 40 monthly windows are needed, so the simulated history must reach back far enough.
  EXPECT_GT(d["backtest"]["calls"].get<int>(), 40) << "five years of monthly windows";
  EXPECT_TRUE(std::set<std::string>({"Early Cycle", "Mid Cycle", "Late Cycle", "Recession"}).count(d["cyclePhase"]));
  // The rationale must name the first leader.
  EXPECT_NE(d["rationale"].get<std::string>().find(d["topSectors"][0].get<std::string>()), std::string::npos);

  // A sector name and a lower-case fund ticker are both accepted, and the rationale echoes the
  // held sectors by name.
  const json held = post("/api/ai/sector-rotation", {{"currentSectors", {"Energy", "xlk"}}})["data"];
  EXPECT_NE(held["rationale"].get<std::string>().find("Your sectors: Energy"), std::string::npos) << held["rationale"];
}

// ---------------------------------------------------------------------------------------------
// Bad requests

struct BadCase {
  // This becomes the test's name through the generator below, so it must be unique and use only
  // letters, digits and underscores.
  const char *name;
  // GET or POST; any other value is sent as POST.
  const char *method;
  std::string path;
  std::string body;
  int status;
  // Printed on failure to say what the case expects.
  const char *why;
};

const std::vector<BadCase> &bad_cases() {
  // Built once on the first call; the same table feeds INSTANTIATE_TEST_SUITE_P.
  static const std::vector<BadCase> all = {
      {"predictor_not_json", "POST", "/api/ai/stock-predictor", "symbol=AAPL", 400, "the body is JSON"},
      {"predictor_empty_body", "POST", "/api/ai/stock-predictor", "", 400, "nothing to analyse"},
      {"predictor_body_is_list", "POST", "/api/ai/stock-predictor", "[\"AAPL\"]", 400, "the body is an object"},
      {"predictor_without_symbol", "POST", "/api/ai/stock-predictor", R"({"timeframe":"short"})", 400,
       "the symbol is required"},
      {"predictor_symbol_number", "POST", "/api/ai/stock-predictor", R"({"symbol":42})", 400, "symbols are text"},
      {"predictor_blank_symbol", "POST", "/api/ai/stock-predictor", R"({"symbol":"   "})", 400, "a blank symbol"},
      {"predictor_long_symbol", "POST", "/api/ai/stock-predictor", R"({"symbol":"ABCDEFGHIJKLMNOP"})", 400,
       "symbols have at most 10 characters"},
      {"predictor_path_symbol", "POST", "/api/ai/stock-predictor", R"({"symbol":"../etc"})", 400,
       "not a ticker"},
      {"predictor_unknown_symbol", "POST", "/api/ai/stock-predictor", R"({"symbol":"ZZZZZ"})", 404,
       "the market does not know it"},
      {"predictor_bad_timeframe", "POST", "/api/ai/stock-predictor", R"({"symbol":"AAPL","timeframe":"weekly"})", 400,
       "short, medium or long"},
      {"predictor_timeframe_number", "POST", "/api/ai/stock-predictor", R"({"symbol":"AAPL","timeframe":3})", 400,
       "the timeframe is text"},
      {"predictor_oversized", "POST", "/api/ai/stock-predictor",
       R"({"symbol":"AAPL","pad":")" + std::string(70 * 1024, 'x') + "\"}", 413, "bodies are small"},
      {"signal_unknown_symbol", "GET", "/api/ai/signal/ZZZZZ?timeframe=medium", "", 404, "no such stock"},
      {"signal_traversal", "GET", "/api/ai/signal/..%2F..%2Fetc?timeframe=medium", "", 404, "not a symbol"},
      {"signal_overlong", "GET", "/api/ai/signal/" + std::string(200, 'A'), "", 404, "not a symbol"},
      {"signal_with_space", "GET", "/api/ai/signal/AA%20PL", "", 404, "not a symbol"},
      {"signal_bad_timeframe", "GET", "/api/ai/signal/AAPL?timeframe=decade", "", 400, "short, medium or long"},
      {"signal_other_bot", "GET", "/api/ai/signal/AAPL?botId=oracle-v9", "", 400, "one predictor exists"},
      {"signal_price_text", "GET", "/api/ai/signal/AAPL?price=cheap", "", 400, "the price is a number"},
      {"signal_price_negative", "GET", "/api/ai/signal/AAPL?price=-3", "", 400, "prices are above zero"},
      {"news_bad_window", "GET", "/api/ai/news-sentiment/AAPL?timeframe=1y", "", 400, "24h or 7d"},
      {"news_unknown_symbol", "GET", "/api/ai/news-sentiment/ZZZZZ?timeframe=24h", "", 404, "no such stock"},
      {"news_post_bad_window", "POST", "/api/ai/news-sentiment/AAPL", R"({"timeframe":"30d"})", 400, "24h or 7d"},
      {"news_post_not_json", "POST", "/api/ai/news-sentiment/AAPL", "timeframe=24h", 400, "the body is JSON"},
      {"news_post_unknown_symbol", "POST", "/api/ai/news-sentiment/ZZZZZ", R"({"timeframe":"24h"})", 404,
       "no such stock"},
      {"regime_without_index", "POST", "/api/ai/market-regime", R"({"timeframe":"3M"})", 400, "the index is required"},
      {"regime_unknown_index", "POST", "/api/ai/market-regime", R"({"marketIndex":"FTSE 100"})", 400,
       "four indices are covered"},
      {"regime_index_as_list", "POST", "/api/ai/market-regime", R"({"marketIndex":["S&P 500"]})", 400,
       "the index is text"},
      {"regime_bad_lookback", "POST", "/api/ai/market-regime", R"({"marketIndex":"NASDAQ","timeframe":"5Y"})", 400,
       "1M, 3M, 6M or 1Y"},
      {"regime_long_index", "POST", "/api/ai/market-regime",
       R"({"marketIndex":")" + std::string(500, 'S') + "\"}", 400, "an over-long field"},
      {"rotation_sectors_text", "POST", "/api/ai/sector-rotation", R"({"currentSectors":"Technology"})", 400,
       "sectors come as a list"},
      {"rotation_unknown_sector", "POST", "/api/ai/sector-rotation", R"({"currentSectors":["Crypto"]})", 400,
       "eleven sectors exist"},
      {"rotation_sector_number", "POST", "/api/ai/sector-rotation", R"({"currentSectors":[7]})", 400,
       "sector names are text"},
      {"rotation_too_many", "POST", "/api/ai/sector-rotation",
       R"({"currentSectors":["XLK","XLC","XLY","XLP","XLE","XLF","XLV","XLI","XLB","XLRE","XLU","XLK"]})", 400,
       "more sectors than exist"},
      {"rotation_bad_timeframe", "POST", "/api/ai/sector-rotation", R"({"currentSectors":[],"timeframe":"2M"})", 400,
       "1W, 1M, 3M, 6M or 1Y"},
  };
  return all;
}

// The parameterised form of the shared-server suite, with one run per BadCase.
class BadAnalysisRequest : public SharedServerSuite<BadAnalysisRequest, ::testing::TestWithParam<BadCase>> {
public:
  static constexpr const char *kUser = "bad-analyst";
};

TEST_P(BadAnalysisRequest, AnswersAClearJsonError) {
  const BadCase &c = GetParam();
  // Only the literal "GET" goes through get, and only POST sends the body.
  httplib::Result r = std::string(c.method) == "GET" ? server_->get(c.path, token_) : server_->post(c.path, token_, c.body);
  ASSERT_TRUE(r) << c.why;
  EXPECT_EQ(r->status, c.status) << c.why << "\n" << r->body.substr(0, 300);
  // Parsed without exceptions: a non-JSON error body is discarded and fails the next assertion.
  const json body = json::parse(r->body, nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << c.why;
  EXPECT_EQ(body["success"], false) << c.why;
  // The analysis pages show error.message.
  ASSERT_TRUE(body["error"].is_object()) << c.why << "\n" << r->body.substr(0, 300);
  EXPECT_FALSE(body["error"]["message"].get<std::string>().empty()) << c.why;
  EXPECT_TRUE(body["code"].is_string()) << c.why;
}

// The generator names each instance after BadCase::name.
INSTANTIATE_TEST_SUITE_P(Table, BadAnalysisRequest, ::testing::ValuesIn(bad_cases()),
                         [](const ::testing::TestParamInfo<BadCase> &param_info) { return std::string(param_info.param.name); });

TEST(AnalysesAccess, NeedASession) {
  TestServer s;
  // An empty token sends no session, so even a valid body is refused with 401.
  auto r = s.post("/api/ai/market-regime", "", R"({"marketIndex":"S&P 500"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
}

} // namespace
