// The trading analyses over HTTP: portfolio optimisation, risk, patterns and option strategies
// answer the fields their pages read, repeat a request from the cache, and refuse bad input
// with a clear JSON error (never a 500, never a number that is not finite).
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvtest;

namespace {

class AiTrading : public SharedServerSuite<AiTrading> {
public:
  static constexpr const char *kUser = "ai-trader";

protected:
  // Sends the body as serialised JSON text with the suite's session token and hands back the raw
  // result, so callers can read the status themselves.
  static httplib::Result post(const std::string &path, const json &body) { return server_->post(path, token_, body.dump()); }

  // Returns the parsed answer only after checking the transport, the 200 status and the raw text.
  // A failed connection yields an empty json, so the caller's later checks fail instead of
  // dereferencing a missing response.
  static json ok(const std::string &path, const json &body) {
    auto r = post(path, body);
    EXPECT_TRUE(r);
    if (!r) return json();
    EXPECT_EQ(r->status, 200) << r->body;
    // This is a plain text search on the body before parsing, so it also trips if either word
    // appears inside a string field. Standard JSON has no such tokens, so a body containing them
    // would not parse cleanly anyway.
    EXPECT_EQ(r->body.find("NaN"), std::string::npos);
    EXPECT_EQ(r->body.find("Infinity"), std::string::npos);
    // Called with exceptions enabled, so a 200 whose body is not valid JSON throws and ends the
    // test.
    return json::parse(r->body);
  }
};

// Every number in the answer is finite and no field the analyses fill is null.
void expect_no_nulls(const json &j, const std::string &path = "") {
  // The path grows as the walk descends, for example ".optimalWeights[2].weight", so a failure
  // names the exact field. A null at the root is reported with an empty path.
  if (j.is_null()) {
    ADD_FAILURE() << "null at " << path;
  }
  if (j.is_number()) {
    // is_number also covers integers, and each is read as a double before the finiteness check.
    EXPECT_TRUE(std::isfinite(j.get<double>())) << path;
  }
  if (j.is_object()) {
    for (auto &[k, v] : j.items()) {
      // The whole subtree under this key is skipped, so it may be null. The risk test asserts
      // separately that it is a number for a listed symbol.
      if (k != "dailyVolatilityPercent") expect_no_nulls(v, path + "." + k);
    }
  }
  if (j.is_array())
    for (size_t i = 0; i < j.size(); ++i) expect_no_nulls(j[i], path + "[" + std::to_string(i) + "]");
}

// Four holdings whose weights already sum to 100 are optimised for the best Sharpe ratio at medium
// risk. The same body is then sent a second time to exercise the cache.
TEST_F(AiTrading, PortfolioOptimisationAnswersWeightsThatSumToOneHundred) {
  const json body = {{"holdings", {"NVDA", "AAPL", "MSFT", "JPM"}},
                     {"weights", {40.0, 30.0, 20.0, 10.0}},
                     {"riskLevel", "Medium"},
                     {"optGoal", "Max Sharpe"}};
  // The first answer must not be cached. This holds because no other test on this shared server
  // sends this exact body; the other portfolio tests use different holdings or goals.
  const json a = ok("/api/ai/portfolio-optimization", body);
  EXPECT_EQ(a["success"], true);
  EXPECT_EQ(a["cached"], false);
  ASSERT_TRUE(a["generatedAt"].is_string());
  const json &d = a["data"];
  expect_no_nulls(d);
  for (const char *k : {"expectedReturn", "expectedVolatility", "sharpeRatio", "diversificationScore"})
    EXPECT_TRUE(d[k].is_number()) << k;
  EXPECT_GE(d["diversificationScore"].get<double>(), 0);
  EXPECT_LE(d["diversificationScore"].get<double>(), 100);
  EXPECT_TRUE(d["explanation"].is_string());
  // One weight comes back per holding, and each is checked for range below.
  ASSERT_EQ(d["optimalWeights"].size(), 4u);
  double sum = 0;
  for (const auto &w : d["optimalWeights"]) {
    EXPECT_GE(w["weight"].get<double>(), 0);
    EXPECT_LE(w["weight"].get<double>(), 60.0) << "Medium risk holds at most 60 % in one stock";
    sum += w["weight"].get<double>();
  }
  // The tolerance is 1e-9, so the server must normalise the weights to 100 itself rather than
  // leave a rounding remainder.
  EXPECT_NEAR(sum, 100, 1e-9);
  EXPECT_EQ(d["optimalWeights"][0]["ticker"], "NVDA") << "weights come back in the order of the holdings";
  EXPECT_EQ(d["observations"], 252);
  EXPECT_TRUE(d["currentPortfolio"]["sharpeRatio"].is_number());
  // The 0.01 slack allows for both Sharpe ratios being rounded before they are reported.
  EXPECT_LE(d["currentPortfolio"]["sharpeRatio"].get<double>(), d["sharpeRatio"].get<double>() + 0.01)
      << "the optimum is at least as good as the user's own weights";

  // An identical body must come back from the cache: the same generatedAt and the same data, not a
  // fresh computation.
  const json again = ok("/api/ai/portfolio-optimization", body);
  EXPECT_EQ(again["cached"], true);
  EXPECT_EQ(again["generatedAt"], a["generatedAt"]);
  EXPECT_EQ(again["data"], a["data"]);
}

// Five holdings, with no weights given, are optimised under each goal at High risk, so only the
// goal differs between the first three runs.
TEST_F(AiTrading, PortfolioGoalsOrderReturnAndVolatility) {
  auto run = [](const char *goal, const char *risk) {
    return ok("/api/ai/portfolio-optimization",
              {{"holdings", {"AAPL", "XOM", "JNJ", "NVDA", "TLT"}}, {"riskLevel", risk}, {"optGoal", goal}})["data"];
  };
  const json low = run("Min Volatility", "High"), sharpe = run("Max Sharpe", "High"), top = run("Max Return", "High");
  // The 1e-9 slack absorbs floating-point noise. The volatility-minimising run may not be more
  // volatile than the Sharpe run, and the Sharpe run's ratio may not be lower than the
  // minimum-volatility run's.
  EXPECT_LE(low["expectedVolatility"].get<double>(), sharpe["expectedVolatility"].get<double>() + 1e-9);
  EXPECT_GE(sharpe["sharpeRatio"].get<double>(), low["sharpeRatio"].get<double>() - 1e-9);
  // Maximising return must reach at least the Sharpe portfolio's expected return.
  EXPECT_GE(top["expectedReturn"].get<double>(), sharpe["expectedReturn"].get<double>() - 1e-9);
  // At Low risk even Max Return must respect the volatilityCap the answer reports, within 0.01.
  const json capped = run("Max Return", "Low");
  EXPECT_LE(capped["expectedVolatility"].get<double>(), capped["volatilityCap"].get<double>() + 0.01);
}

TEST_F(AiTrading, EqualHoldingsAtOneDecimalAreAccepted) {
  // The page writes each equal weight with one decimal: 33.3 × 3 = 99.9, 16.7 × 6 = 100.2,
  // 8.3 × 12 = 99.6. Each sum is within the weights' own rounding, so each is accepted.
  const std::vector<std::string> symbols{"AAPL", "MSFT", "GOOGL", "NVDA", "XOM", "JNJ",
                                         "TLT",  "SPY",  "QQQ",   "JPM",  "KO",  "PFE"};
  // Each pair is a holding count and the equal weight the page would write for it.
  for (const auto &[count, weight] : std::vector<std::pair<size_t, double>>{{3, 33.3}, {6, 16.7}, {12, 8.3}}) {
    // Takes the first count symbols; the cast to long is for iterator arithmetic on the vector.
    const std::vector<std::string> held(symbols.begin(), symbols.begin() + static_cast<long>(count));
    const json a = ok("/api/ai/portfolio-optimization",
                      {{"holdings", held}, {"weights", std::vector<double>(count, weight)}, {"optGoal", "Min Volatility"}});
    EXPECT_EQ(a["data"]["optimalWeights"].size(), count) << count << " holdings";
  }
}

// Worked figures for a long trade: entry 100, target 120 and stop 95 give a reward of 20 over a
// risk of 5, a ratio of 4. Medium tolerance risks 2 % of 100000, which is 2000, and 2000 / 5 gives
// 400 shares.
TEST_F(AiTrading, RiskAnswersThePlainFigures) {
  const json a = ok("/api/ai/risk", {{"symbol", "aapl"},
                                     {"entryPrice", 100},
                                     {"targetPrice", 120},
                                     {"stopLoss", 95},
                                     {"capital", 100000},
                                     {"riskTolerance", "medium"}});
  // The risk answer is a bare object with no success/data envelope.
  EXPECT_FALSE(a.contains("success")) << "the risk page reads a plain object";
  EXPECT_EQ(a["riskRewardRatio"], 4);
  EXPECT_EQ(a["maxPositionSize"], 400);
  EXPECT_EQ(a["capitalAtRiskPercent"], 2);
  EXPECT_EQ(a["maxLossAmount"], 2000);
  // The lower-case "aapl" sent in the request is answered upper-case.
  EXPECT_EQ(a["symbol"], "AAPL");
  ASSERT_TRUE(a["explanation"].is_string());
  EXPECT_NE(a["explanation"].get<std::string>().find("realised volatility"), std::string::npos);
  EXPECT_TRUE(a["dailyVolatilityPercent"].is_number());
  expect_no_nulls(a);
  // A short: the target below the entry; amounts in whatever currency the page sent.
  const json s = ok("/api/ai/risk", {{"symbol", "TSLA"}, {"entryPrice", 8300}, {"targetPrice", 7470},
                                     {"stopLoss", 8715}, {"capital", 830000}, {"riskTolerance", "low"}});
  // A target below the entry with the stop above it makes the trade a short.
  EXPECT_EQ(s["direction"], "Short");
  // Low tolerance risks 1 % of 830000, which is 8300. The stop sits 415 above the 8300 entry and
  // the target 830 below it, so the ratio is 830 / 415 = 2.
  EXPECT_EQ(s["maxLossAmount"], 8300);
  EXPECT_EQ(s["riskRewardRatio"], 2);
}

// Each timeframe is scanned for all eight patterns, and the answer must bracket the last close
// between support and resistance.
TEST_F(AiTrading, PatternScanAnswersLevelsAroundTheLastClose) {
  for (const char *tf : {"1D", "1W", "1M"}) {
    // Labels any failure inside this iteration with its timeframe.
    SCOPED_TRACE(tf);
    const json a = ok("/api/ai/pattern-recognition",
                      {{"symbol", "MSFT"},
                       {"timeframe", tf},
                       {"selectedPatterns",
                        {"Head & Shoulders", "Double Top", "Double Bottom", "Ascending Triangle", "Descending Triangle",
                         "Bull Flag", "Bear Flag", "Cup & Handle"}}});
    const json &d = a["data"];
    expect_no_nulls(d);
    const double last = d["lastClose"].get<double>();
    EXPECT_LE(d["supportLevel"].get<double>(), last);
    EXPECT_GE(d["resistanceLevel"].get<double>(), last);
    const std::string action = d["suggestedAction"];
    EXPECT_TRUE(action == "Bullish" || action == "Bearish" || action == "Neutral") << action;
    // The list may be empty; no pattern has to be detected, but any that is must carry a name, a
    // direction and a confidence from 0 to 100.
    for (const auto &p : d["detectedPatterns"]) {
      EXPECT_TRUE(p["name"].is_string());
      EXPECT_TRUE(p["direction"] == "Bullish" || p["direction"] == "Bearish" || p["direction"] == "Neutral");
      EXPECT_GE(p["confidence"].get<double>(), 0);
      EXPECT_LE(p["confidence"].get<double>(), 100);
    }
    EXPECT_TRUE(d["interpretation"].is_string());
  }
}

// All 12 combinations of four outlooks and three tolerances must build a complete strategy with
// finite figures.
TEST_F(AiTrading, OptionStrategiesForEveryOutlookAndTolerance) {
  for (const char *outlook : {"Bullish", "Bearish", "Neutral", "Volatile"})
    for (const char *tolerance : {"Conservative", "Moderate", "Aggressive"}) {
      SCOPED_TRACE(std::string(outlook) + " " + tolerance);
      const json a = ok("/api/ai/options-strategy", {{"symbol", "AAPL"},
                                                     {"outlook", outlook},
                                                     {"impliedVol", "medium"},
                                                     {"timeframe", "1M"},
                                                     {"riskTolerance", tolerance}});
      const json &d = a["data"];
      expect_no_nulls(d);
      EXPECT_TRUE(d["strategyName"].is_string());
      // ASSERT stops this combination if there are no legs, before the per-leg checks run.
      ASSERT_FALSE(d["legs"].empty());
      for (const auto &leg : d["legs"]) {
        for (const char *k : {"action", "type", "expiration"}) EXPECT_TRUE(leg[k].is_string()) << k;
        for (const char *k : {"qty", "strike", "premium"}) EXPECT_TRUE(leg[k].is_number()) << k;
      }
      for (const char *g : {"delta", "theta", "gamma", "vega"}) EXPECT_TRUE(d["greeks"][g].is_number()) << g;
      // A limit is either a number or the literal string "Unlimited", for strategies with
      // open-ended profit or loss.
      EXPECT_TRUE(d["maxProfit"].is_number() || d["maxProfit"] == "Unlimited");
      EXPECT_TRUE(d["maxLoss"].is_number() || d["maxLoss"] == "Unlimited");
      EXPECT_FALSE(d["breakevens"].empty());
      // Both bounds are strict, so a strategy reported as certain to win or certain to lose fails.
      EXPECT_GT(d["probabilityOfProfit"].get<double>(), 0);
      EXPECT_LT(d["probabilityOfProfit"].get<double>(), 100);
      // For timeframe "1M" the expiry must lie more than a week away.
      EXPECT_GT(d["daysToExpiration"].get<double>(), 7);
    }
}

// The price is sent as numeric text and the volatility as a bare number, not a label like
// "medium". Both must be taken as given and echoed back as numbers.
TEST_F(AiTrading, OptionStrategyUsesAGivenPriceAndVolatility) {
  const json d = ok("/api/ai/options-strategy", {{"symbol", "AAPL"},
                                                 {"outlook", "Bullish"},
                                                 {"riskTolerance", "Aggressive"},
                                                 {"currentPrice", "150"},
                                                 {"impliedVol", 25}})["data"];
  EXPECT_EQ(d["spot"], 150);
  EXPECT_EQ(d["volatility"], 25);
  // The first leg is struck at the given price of 150.
  EXPECT_EQ(d["legs"][0]["strike"], 150);
  // An aggressive bullish strategy here has open-ended profit.
  EXPECT_EQ(d["maxProfit"], "Unlimited");
}

// One row of the refusal table: the test name, the endpoint, the request body and the expected
// error prefix.
struct Refusal {
  const char *name;
  const char *path;
  // Any JSON value, including an array, so non-object bodies can be tried too.
  json body;
  const char *message; // the start of the error text
};

// A parameterised suite with its own user, separate from the AiTrading suite's.
class AiTradingRefusals : public SharedServerSuite<AiTradingRefusals, ::testing::TestWithParam<Refusal>> {
public:
  static constexpr const char *kUser = "ai-trader-refused";
};

TEST_P(AiTradingRefusals, AnswerA400WithTheReason) {
  const Refusal &c = GetParam();
  // Posts directly rather than through ok(), because a 400 is expected here.
  auto r = server_->post(c.path, token_, c.body.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400) << r->body;
  // Parsing with exceptions off gives a discarded value on malformed text, which is_object then
  // rejects instead of throwing.
  const json body = json::parse(r->body, nullptr, false);
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(body["success"], false);
  ASSERT_TRUE(body["error"].is_string());
  // rfind at position 0 is a prefix test, so a row may give only the start of the message, such as
  // "Field 'optGoal' must be", and the rest of the text is free.
  EXPECT_EQ(body["error"].get<std::string>().rfind(c.message, 0), 0u) << body["error"];
}

// Builds a valid long trade (entry 100, target 120, stop 95, capital 10000) and overwrites only
// the listed keys, so each row breaks exactly one rule. Passing nullptr stores a JSON null for
// that key.
json risk(std::initializer_list<std::pair<const std::string, json>> changes) {
  json b = {{"symbol", "AAPL"}, {"entryPrice", 100}, {"targetPrice", 120}, {"stopLoss", 95}, {"capital", 10000},
            {"riskTolerance", "medium"}};
  for (const auto &[k, v] : changes) b[k] = v;
  return b;
}

// Endpoint paths shared by the refusal table and the session test.
const char *const kOptimise = "/api/ai/portfolio-optimization";
const char *const kRisk = "/api/ai/risk";
const char *const kPatterns = "/api/ai/pattern-recognition";
const char *const kOptions = "/api/ai/options-strategy";

// Each row becomes its own test named by its first field. Two weights summing to 99.5 are refused
// with the sum quoted, unlike the equal weights accepted above. "msft" and "MSFT" count as one
// symbol, reported upper-case. One holding and no holdings give different messages. Moving the
// target to 80 turns the baseline into a short, so its stop of 95 becomes the wrong side. A null
// capital counts as missing, while zero gets its own message.
INSTANTIATE_TEST_SUITE_P(
    Table, AiTradingRefusals,
    ::testing::Values(
        Refusal{"weights_not_summing", kOptimise, {{"holdings", {"AAPL", "MSFT"}}, {"weights", {60, 39.5}}},
                "Weights must sum to 100% (currently 99.5%)"},
        Refusal{"weights_count", kOptimise, {{"holdings", {"AAPL", "MSFT"}}, {"weights", {100}}},
                "Number of weights must match number of tickers"},
        Refusal{"negative_weight", kOptimise, {{"holdings", {"AAPL", "MSFT"}}, {"weights", {110, -10}}}, "Weights cannot be negative"},
        Refusal{"duplicate_holding", kOptimise, {{"holdings", {"AAPL", "msft", "MSFT"}}}, "Holding 'MSFT' is listed twice"},
        Refusal{"unknown_holding", kOptimise, {{"holdings", {"AAPL", "ZZZZZ"}}}, "Unknown symbol 'ZZZZZ'"},
        Refusal{"single_holding", kOptimise, {{"holdings", {"AAPL"}}}, "Optimisation needs at least two"},
        Refusal{"no_holdings", kOptimise, {{"holdings", json::array()}}, "At least one ticker is required"},
        Refusal{"unknown_goal", kOptimise, {{"holdings", {"AAPL", "MSFT"}}, {"optGoal", "Max Fun"}}, "Field 'optGoal' must be"},
        Refusal{"holdings_not_a_list", kOptimise, {{"holdings", "AAPL, MSFT"}}, "Field 'holdings' must be a list"},
        Refusal{"stop_wrong_side_long", kRisk, risk({{"stopLoss", 105}}), "Stop loss must be less than entry"},
        Refusal{"stop_wrong_side_short", kRisk, risk({{"targetPrice", 80}}), "Stop loss must be greater than entry"},
        Refusal{"stop_equal_entry", kRisk, risk({{"stopLoss", 100}}), "Stop loss cannot equal entry"},
        Refusal{"zero_capital", kRisk, risk({{"capital", 0}}), "Account capital must be greater than 0"},
        Refusal{"missing_capital", kRisk, risk({{"capital", nullptr}}), "Account capital is required"},
        Refusal{"price_as_words", kRisk, risk({{"entryPrice", "a hundred"}}), "Field 'entryPrice' must be a number"},
        Refusal{"unknown_risk_symbol", kRisk, risk({{"symbol", "ZZZZZ"}}), "Unknown symbol 'ZZZZZ'"},
        Refusal{"bad_tolerance", kRisk, risk({{"riskTolerance", "reckless"}}), "Field 'riskTolerance' must be"},
        Refusal{"no_patterns", kPatterns, {{"symbol", "AAPL"}, {"timeframe", "1D"}, {"selectedPatterns", json::array()}},
                "Select at least one pattern"},
        Refusal{"unknown_pattern", kPatterns, {{"symbol", "AAPL"}, {"selectedPatterns", {"Teacup"}}}, "Unknown pattern 'Teacup'"},
        Refusal{"bad_pattern_timeframe", kPatterns, {{"symbol", "AAPL"}, {"timeframe", "5Y"}, {"selectedPatterns", {"Double Top"}}},
                "Field 'timeframe' must be"},
        Refusal{"missing_pattern_symbol", kPatterns, {{"selectedPatterns", {"Double Top"}}}, "Field 'symbol' is required"},
        Refusal{"negative_volatility", kOptions, {{"symbol", "AAPL"}, {"outlook", "Bullish"}, {"impliedVol", -20}},
                "Field 'impliedVol' must be above 0"},
        Refusal{"unknown_outlook", kOptions, {{"symbol", "AAPL"}, {"outlook", "Sideways"}}, "Field 'outlook' must be"},
        Refusal{"negative_price", kOptions, {{"symbol", "AAPL"}, {"outlook", "Bullish"}, {"currentPrice", -5}},
                "Field 'currentPrice' must be a price above 0"},
        Refusal{"body_is_a_list", kOptions, json::array({1, 2}), "The request body must be a JSON object"}),
    [](const ::testing::TestParamInfo<Refusal> &param_info) { return std::string(param_info.param.name); });

// A fresh server is called with an empty token, and every endpoint must answer 401. The body "{}"
// lacks required fields, so the 401 shows the session check answers before input validation.
TEST(AiTradingAccess, NeedsASession) {
  TestServer s;
  for (const char *path : {kOptimise, kRisk, kPatterns, kOptions}) EXPECT_EQ(s.post(path, "", "{}")->status, 401) << path;
}

} // namespace
