// Indicators against values worked out by hand on small fixed series (the working is in the
// comments), and the "not enough history" answer of each.
#include "quant/indicators.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::quant;

namespace {

constexpr double kTol = 1e-9;

TEST(Indicators, MovingAveragesAndSlopes) {
  const Series x = {1, 2, 3, 4, 5};
  EXPECT_DOUBLE_EQ(*sma(x, 3), 4.0);
  EXPECT_DOUBLE_EQ(*sma(x, 5), 3.0);
  EXPECT_EQ(sma_series(x, 3), (Series{2, 3, 4}));
  // Least squares through (0,1), (1,4), (2,2): x̄ = 1, ȳ = 7/3; Σdx·dy = 1, Σdx² = 2.
  EXPECT_DOUBLE_EQ(*ols_slope({1, 4, 2}), 0.5);
  // The 3-value averages 2, 3, 4 rise 1 a step: 1 / 4 of the latest average.
  EXPECT_DOUBLE_EQ(*sma_slope(x, 3, 3), 0.25);
  // fast - slow: -1, 0, 1, 2; on the positive side for the last 2 values.
  EXPECT_EQ(steps_since_cross({1, 2, 3, 4}, {2, 2, 2, 2}, 20), 2u);
  EXPECT_FALSE(steps_since_cross({1, 2, 3, 4}, {2, 2, 2, 2}, 1)) << "the cross lies further back";
  EXPECT_FALSE(steps_since_cross({3, 4}, {1, 1}, 20)) << "never crossed";
}

TEST(Indicators, RsiFollowsWildersSmoothing) {
  // Changes +1, -1, +2, 0, -1 with n = 2. First averages: gain (1 + 0) / 2 = 0.5, loss 0.5.
  // +2: gain (0.5 + 2) / 2 = 1.25, loss 0.25. 0: 0.625, 0.125. -1: 0.3125, 0.5625.
  // RS = 5/9, RSI = 100 - 100 / (14/9) = 250/7.
  EXPECT_NEAR(*rsi({10, 11, 10, 12, 12, 11}, 2), 250.0 / 7.0, kTol);
  // First averages only: 7 gains of 2 and 7 losses of 1 in 14 changes: RS = 2, RSI = 66.67.
  Series zigzag = {100};
  for (int i = 0; i < 14; ++i) zigzag.push_back(zigzag.back() + (i % 2 == 0 ? 2 : -1));
  EXPECT_NEAR(*rsi(zigzag, 14), 200.0 / 3.0, kTol);
}

TEST(Indicators, RsiEdgeCases) {
  EXPECT_DOUBLE_EQ(*rsi(Series(20, 42.0)), 50.0) << "a flat series has no momentum either way";
  Series rising;
  for (int i = 0; i < 20; ++i) rising.push_back(100 + i);
  EXPECT_DOUBLE_EQ(*rsi(rising), 100.0);
  Series falling(rising.rbegin(), rising.rend());
  EXPECT_DOUBLE_EQ(*rsi(falling), 0.0);
  EXPECT_FALSE(rsi(Series(14, 1.0))) << "14 closes hold only 13 changes";
}

TEST(Indicators, RateOfChangeAndRelativeStrength) {
  EXPECT_DOUBLE_EQ(*rate_of_change({1, 2, 3, 4, 5}, 4), 4.0);
  EXPECT_NEAR(*rate_of_change({1, 2, 3, 4, 5}, 2), 5.0 / 3.0 - 1, kTol);
  EXPECT_FALSE(rate_of_change({1, 2}, 2));
  EXPECT_FALSE(rate_of_change({0, 2}, 1)) << "no change from a zero price";
  // Asset +21 % against benchmark +10.25 % over 2 steps; +10 % against +5 % over 1.
  const Series asset = {100, 110, 121}, bench = {100, 105, 110.25};
  EXPECT_NEAR(*relative_strength(asset, bench, 2), 1.21 / 1.1025, kTol);
  EXPECT_NEAR(*relative_strength(asset, bench, 1), 1.10 / 1.05, kTol);
  EXPECT_FALSE(relative_strength(asset, {105, 110.25}, 2)) << "the benchmark is one value short";
}

TEST(Indicators, RealisedVolatilityAndItsPercentile) {
  // Log returns 0.01, 0.02, -0.01: sample variance (0.0006 - 3 * 0.02²/9) / 2 = 0.00023333,
  // annualised sqrt(0.00023333 * 252) = sqrt(0.0588).
  const Series closes = {1, std::exp(0.01), std::exp(0.03), std::exp(0.02)};
  EXPECT_NEAR(*realised_volatility(closes, 3), std::sqrt(0.0588), kTol);
  EXPECT_FALSE(realised_volatility(closes, 4)) << "three returns cannot fill a window of four";
  // A fourth return of 0.03: the window 0.02, -0.01, 0.03 has variance
  // (0.0014 - 3 * (0.04/3)²) / 2 = 0.00043333, annualised sqrt(0.1092).
  Series longer = closes;
  longer.push_back(std::exp(0.05));
  const Series rolling = rolling_volatility(longer, 3);
  ASSERT_EQ(rolling.size(), 2u);
  EXPECT_NEAR(rolling[0], std::sqrt(0.0588), kTol);
  EXPECT_NEAR(rolling[1], std::sqrt(0.1092), kTol);
  EXPECT_NEAR(rolling[1], *realised_volatility(longer, 3), kTol);
  EXPECT_DOUBLE_EQ(*realised_volatility(Series(30, 50.0), 20), 0.0);

  // Below plus half of the equal ones, over the count.
  const Series history = {1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(*percentile_rank(history, 3), 62.5);
  EXPECT_DOUBLE_EQ(*percentile_rank(history, 2.5), 50.0);
  EXPECT_DOUBLE_EQ(*percentile_rank(history, 0), 0.0);
  EXPECT_DOUBLE_EQ(*percentile_rank(history, 9), 100.0);
  EXPECT_FALSE(percentile_rank({}, 1));
}

TEST(Indicators, AverageTrueRange) {
  // True ranges: session 1 max(2, |12-10|, |10-10|) = 2; session 2 max(2, |15-11|, |13-11|) = 4
  // (a gap up); session 3 max(4, |14-14|, |10-14|) = 4; session 4 max(1, |12-11|, |11-11|) = 1.
  // ATR(2): (2 + 4) / 2 = 3, then (3 + 4) / 2 = 3.5, then (3.5 + 1) / 2 = 2.25.
  const Series high = {11, 12, 15, 14, 12}, low = {9, 10, 13, 10, 11}, close = {10, 11, 14, 11, 11.5};
  EXPECT_DOUBLE_EQ(*atr(high, low, close, 2), 2.25);
  EXPECT_FALSE(atr(high, low, close, 5));
}

TEST(Indicators, Drawdown) {
  // Peak 120 at index 1; the deepest fall is to 80 at index 4 (a third); the last value, 100,
  // is a sixth below the peak.
  const auto d = drawdown({100, 120, 90, 110, 80, 100});
  ASSERT_TRUE(d);
  EXPECT_NEAR(d->max, 1.0 / 3.0, kTol);
  EXPECT_NEAR(d->current, 1.0 / 6.0, kTol);
  EXPECT_EQ(d->peak, 1u);
  EXPECT_EQ(d->trough, 4u);
  const auto rising = drawdown({1, 2, 3});
  EXPECT_DOUBLE_EQ(rising->max, 0.0);
  EXPECT_DOUBLE_EQ(rising->current, 0.0);
  EXPECT_FALSE(drawdown({}));
}

TEST(Indicators, Volume) {
  // Sessions 1-4: up (200), down (300), up (400), unchanged (500, left out): 600 / 900.
  const Series close = {10, 11, 10.5, 11, 11}, volume = {100, 200, 300, 400, 500};
  EXPECT_NEAR(*up_volume_share(close, volume, 4), 2.0 / 3.0, kTol);
  EXPECT_FALSE(up_volume_share(close, Series(5, 0.0), 4)) << "missing volumes";
  EXPECT_FALSE(up_volume_share(Series(5, 10.0), volume, 4)) << "no session moved";
  // Last 2 average 2 against the last 6 averaging 8/6.
  EXPECT_DOUBLE_EQ(*volume_ratio({1, 1, 1, 1, 2, 2}, 2, 6), 1.5);
  EXPECT_FALSE(volume_ratio(Series(6, 0.0), 2, 6));
}

TEST(Indicators, VolatilityScaledMomentum) {
  // 49 closes of 100 and a last one of 110, daily sigma 2 %: ln(1.1) / (0.02 * sqrt(20))
  // = 1.065600 plus 0.5 * (110 / 100.2 - 1) / (0.02 * sqrt(10)) = 0.773212.
  Series closes(49, 100.0);
  closes.push_back(110);
  EXPECT_NEAR(*volatility_scaled_momentum(closes, 0.02), 1.065600 + 0.773212, 1e-6);
  EXPECT_FALSE(volatility_scaled_momentum(Series(49, 100.0), 0.02));
}

} // namespace
