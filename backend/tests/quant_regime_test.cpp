// The regime rule on hand-made evidence, and its replay over a fixed history. With only the two
// moving-average votes and the 20-day volatility (what the dashboard's card passes) the rule is
// the card's original one: high volatility above 28 %, a bull trend when price and the 50-day
// average are both above the 200-day, a bear trend when both are below, sideways otherwise.
#include "quant/regime.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::quant;

namespace {

struct Case {
  const char *name;
  RegimeEvidence evidence;
  Regime regime;
  double confidence;
};

RegimeEvidence trend(double price, std::optional<double> s50, std::optional<double> s200, double vol = 0.15) {
  RegimeEvidence e;
  e.price = price;
  e.sma50 = s50;
  e.sma200 = s200;
  e.volatility = vol;
  return e;
}
RegimeEvidence with(RegimeEvidence e, std::optional<double> pct, std::optional<double> breadth, std::optional<double> z) {
  e.volatility_percentile = pct;
  e.breadth = breadth;
  e.lookback_z = z;
  return e;
}

class RegimeRule : public ::testing::TestWithParam<Case> {};

TEST_P(RegimeRule, ClassifiesWithItsConfidence) {
  const Case &c = GetParam();
  const RegimeCall call = classify_regime(c.evidence);
  EXPECT_EQ(call.regime, c.regime) << regime_name(call.regime);
  EXPECT_DOUBLE_EQ(call.confidence, c.confidence);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegimeRule,
    ::testing::Values(
        // 10 % above the 200-day: 55 + min(40, 0.10 * 400).
        Case{"BullFarAbove", trend(110, 105, 100), Regime::Bull, 95},
        // 2 % above: 55 + 8.
        Case{"BullJustAbove", trend(102, 101, 100), Regime::Bull, 63},
        Case{"BearFarBelow", trend(90, 95, 100), Regime::Bear, 95},
        // Price above but the 50-day below: 50 + (0.05 - 0.01) * 600.
        Case{"SidewaysWhenVotesSplit", trend(101, 99, 100), Regime::Sideways, 74},
        // 30 % volatility: 60 + (0.30 - 0.28) * 150, whatever the trend.
        Case{"HighVolatilityByLevel", trend(110, 105, 100, 0.30), Regime::HighVolatility, 63},
        // 22 % at the 95th percentile of its year: 60 + (95 - 90) * 3.5 = 77.5, rounded.
        Case{"HighVolatilityByPercentile", with(trend(102, 101, 100, 0.22), 95, {}, {}), Regime::HighVolatility, 78},
        // A high percentile of a calm year (18 %) is not high volatility.
        Case{"CalmYearTopDecileIsNotHighVolatility", with(trend(102, 101, 100, 0.18), 95, {}, {}), Regime::Bull, 63},
        // Breadth 70 % and a lookback 1.0 sd up agree: 63 + 5 + 5.
        Case{"BullWithBreadthAndLookback", with(trend(102, 101, 100), 50, 70, 1.0), Regime::Bull, 73},
        // Votes +1 +1 -1 0 average 0.25: sideways; 50 + 0.03 * 600 = 68, breadth disagrees (-5),
        // the flat lookback agrees (+5).
        Case{"NarrowBreadthTurnsBullSideways", with(trend(102, 101, 100), 50, 30, 0.0), Regime::Sideways, 68},
        // A short history: only the lookback votes; 55 + 5, 20 off for the two missing votes.
        Case{"ShortHistoryLookbackOnly", with(trend(102, {}, {}), {}, {}, 1.0), Regime::Bull, 40},
        Case{"NoVotesAtAll", trend(102, {}, {}), Regime::Sideways, 30}),
    [](const ::testing::TestParamInfo<Case> &param_info) { return std::string(param_info.param.name); });

TEST(RegimeRule, NamesAreTheOnesThePageShows) {
  EXPECT_STREQ(regime_name(Regime::Bull), "Bull");
  EXPECT_STREQ(regime_name(Regime::Bear), "Bear");
  EXPECT_STREQ(regime_name(Regime::Sideways), "Sideways");
  EXPECT_STREQ(regime_name(Regime::HighVolatility), "High Volatility");
}

TEST(RegimeRule, LookbackZ) {
  // 30 returns alternating +0.02 and -0.01: sample sd 0.015 * sqrt(30 / 29); the last 4 returns
  // add up to 0.02.
  Series closes = {100};
  for (int i = 0; i < 30; ++i) closes.push_back(closes.back() * std::exp(i % 2 == 0 ? 0.02 : -0.01));
  const double sd = 0.015 * std::sqrt(30.0 / 29.0);
  EXPECT_NEAR(*lookback_z(closes, 4), 0.02 / (sd * 2.0), 1e-9);
  EXPECT_FALSE(lookback_z(Series(10, 1.0), 4)) << "fewer than 20 returns";
}

TEST(RegimeHistoryReplay, ASteadyRiseIsABullMarketThroughout) {
  // 600 sessions rising 0.1 % a session with a small wave: price and the 50-day stay above the
  // 200-day, volatility stays near 5 %, every 63-session return is positive.
  Series closes;
  for (int i = 0; i < 600; ++i) closes.push_back(100 * std::exp(0.001 * i + 0.005 * std::sin(i)));
  const RegimeHistory h = replay_regimes(closes, 63, Regime::Bull, 5000);
  // The first session with a year of 20-day volatilities is index 271.
  EXPECT_EQ(h.sessions, 600u - 271u);
  EXPECT_EQ(h.in_regime[static_cast<int>(Regime::Bull)], h.sessions);
  EXPECT_EQ(h.forward_count, 600u - 63u - 271u);
  EXPECT_DOUBLE_EQ(h.forward_positive, 1.0);
  EXPECT_NEAR(h.forward_mean, std::exp(0.063) - 1, 0.01);

  const RegimeHistory capped = replay_regimes(closes, 63, Regime::Bull, 100);
  EXPECT_EQ(capped.sessions, 100u);
  EXPECT_EQ(replay_regimes(Series(250, 100.0), 63, Regime::Bull, 5000).sessions, 0u) << "shorter than a year of volatility";
}

} // namespace
