// The predictor on fixed series. The expected figures of the first test were worked out
// independently of this code (a short script following the README's formulas) on the series
// below; the rest check the bias rule, short histories and flat prices.
#include "quant/predictor.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::quant;

namespace {

// 80 sessions: a slow rise with two waves, rounded to cents; high and low 1 either side of the
// close; volumes cycling over a week.
PriceHistory wavy_history() {
  PriceHistory h;
  for (int i = 0; i < 80; ++i) {
    // A drift of 0.08 a session, a slow wave with a period of about 2π·4.1 ≈ 26 sessions, and a
    // fast wiggle. Rounding to cents keeps these the exact closes the expected figures were
    // computed on.
    const double c = std::round((100 + 0.08 * i + 3 * std::sin(i / 4.1) + 1.6 * std::sin(i * 1.7)) * 100) / 100;
    h.day.push_back(20000 + i);
    h.open.push_back(c);
    h.close.push_back(c);
    h.high.push_back(c + 1);
    h.low.push_back(c - 1);
    // Volumes step from 1.0 to 1.6 million and repeat every 7 sessions.
    h.volume.push_back(1e6 + 1e5 * (i % 7));
  }
  return h;
}

PriceHistory trend_history(int sessions, double daily) {
  PriceHistory h;
  for (int i = 0; i < sessions; ++i) {
    // A steady trend with a small wiggle, so that volatility is not zero.
    const double c = 100 * std::exp(daily * i + 0.004 * std::sin(i * 2.1));
    h.day.push_back(20000 + i);
    h.open.push_back(c);
    h.close.push_back(c);
    h.high.push_back(c * 1.01);
    h.low.push_back(c * 0.99);
    h.volume.push_back(1e6);
  }
  return h;
}

TEST(Predictor, FiguresMatchTheFormulasWorkedOutSeparately) {
  const Prediction p = predict("TEST", wavy_history(), Horizon::Medium);
  // The tolerance is near full precision, so any change to a window, a formula or the rounding
  // shows up here.
  constexpr double tol = 1e-9;
  EXPECT_NEAR(*p.sma_fast, 104.902, tol);
  EXPECT_NEAR(*p.sma_slow, 104.3418, tol);
  EXPECT_NEAR(*p.slope, -0.0007720625830862028, tol);
  EXPECT_NEAR(*p.roc, 0.013145627447324282, tol);
  EXPECT_NEAR(*p.rsi14, 59.585305898666235, tol);
  EXPECT_NEAR(*p.daily_sigma, 0.01722717248849163, tol);
  EXPECT_NEAR(*p.volatility20, 0.27917362891065833, tol);
  EXPECT_NEAR(*p.volatility_percentile, 47.5, tol);
  // 80 closes give 79 returns, and a 20-return window fits at 79 - 20 + 1 = 60 positions.
  EXPECT_EQ(p.volatility_history, 60u);
  EXPECT_NEAR(*p.atr14, 2.708520056165681, tol);
  EXPECT_NEAR(*p.max_drawdown, 0.07032442748091594, tol);
  EXPECT_NEAR(*p.current_drawdown, 0.0033018435293038495, tol);
  EXPECT_NEAR(*p.up_volume, 0.5076923076923077, tol);

  // These are the component scores in the order predict lists them. The fourth, 0.479, is the RSI
  // component the outlook table shows as +0.48.
  const double expected_scores[] = {0.0696876436637387, -0.2004257425085998, 0.16951701502108737,
                                    0.4792652949333117, 0.03076923076923066};
  ASSERT_EQ(p.components.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(*p.components[i].score, expected_scores[i], tol) << p.components[i].key;
  // 0.096 lies inside the ±0.20 neutral band, which is what decides the bias below.
  EXPECT_NEAR(*p.score, 0.09622119502486792, tol);
  EXPECT_DOUBLE_EQ(*p.expected_change_percent, 0.15);
  EXPECT_EQ(p.bias, "Neutral") << "a score of +0.10 lies within ±0.20";
  EXPECT_EQ(p.confidence, "Low");
  EXPECT_TRUE(p.missing.empty());
}

TEST(Predictor, TextsQuoteTheFigures) {
  const Prediction p = predict("TEST", wavy_history(), Horizon::Medium);
  // An immediately invoked lambda joins the factors with newlines, so one find covers them all and
  // a failure prints every factor.
  const std::string all_factors = [&] {
    std::string s;
    for (const auto &f : p.key_factors) s += f + "\n";
    return s;
  }();
  EXPECT_NE(all_factors.find("20-day average $104.90 is 0.5% above the 50-day average $104.34"), std::string::npos)
      << all_factors;
  EXPECT_NE(all_factors.find("RSI (14) at 59.6: positive momentum"), std::string::npos) << all_factors;
  EXPECT_NE(all_factors.find("20-session rate of change +1.3%"), std::string::npos) << all_factors;
  // The range sentence has to be the last risk. 0.01723 * sqrt(20) = 0.0770 gives the ±7.7 %.
  EXPECT_NE(p.risks.back().find("One-standard-deviation range over 20 sessions: ±7.7%"), std::string::npos)
      << p.risks.back();
  EXPECT_NE(p.outlook.find("| RSI (14) | 59.6 | +0.48 |"), std::string::npos) << p.outlook;
  EXPECT_NE(p.outlook.find("Expected change over 20 sessions: **+0.15%**"), std::string::npos) << p.outlook;
  // A second prediction on the same history must give byte-identical text, so nothing random or
  // time-based may enter the outlook.
  EXPECT_EQ(predict("TEST", wavy_history(), Horizon::Medium).outlook, p.outlook) << "the same history, the same text";
}

TEST(Predictor, BiasFollowsTheTrend) {
  struct Case {
    double daily;
    const char *bias;
  } cases[] = {{0.004, "Bullish"}, {-0.004, "Bearish"}};
  for (const auto &c : cases) {
    const Prediction p = predict("TREND", trend_history(300, c.daily), Horizon::Medium);
    EXPECT_EQ(p.bias, c.bias) << c.daily;
    ASSERT_TRUE(p.expected_change_percent);
    EXPECT_EQ(*p.expected_change_percent > 0, c.daily > 0);
    EXPECT_NE(p.confidence, "Low") << "every indicator points the same way";
  }
}

TEST(Predictor, HorizonsUseTheirOwnWindows) {
  const PriceHistory h = trend_history(300, 0.002);
  // The slow average follows the horizon: 20 sessions for Short and 200 for Long, checked against
  // sma itself.
  EXPECT_NEAR(*predict("T", h, Horizon::Short).sma_slow, *sma(h.close, 20), 1e-12);
  EXPECT_NEAR(*predict("T", h, Horizon::Long).sma_slow, *sma(h.close, 200), 1e-12);
  EXPECT_EQ(horizon_settings(Horizon::Long).sessions, 60u);
  EXPECT_EQ(parse_horizon("MEDIUM"), Horizon::Medium);
  EXPECT_FALSE(parse_horizon("weekly"));
}

TEST(Predictor, ShortHistorySaysWhatIsMissing) {
  // Twelve sessions is fewer than the 50 the slow average needs and too few for the daily
  // volatility.
  const Prediction p = predict("NEW", trend_history(12, 0.003), Horizon::Medium);
  EXPECT_FALSE(p.sma_slow);
  EXPECT_FALSE(p.daily_sigma);
  EXPECT_FALSE(p.expected_change_percent) << "no volatility, no expected change";
  EXPECT_EQ(p.bias, "Neutral");
  EXPECT_EQ(p.confidence, "Low");
  ASSERT_FALSE(p.missing.empty());
  bool said = false;
  // rfind(x, 0) == 0 is a prefix test: only a risk that begins with this sentence counts.
  for (const auto &r : p.risks) said |= r.rfind("Only 12 sessions of history, too few for the 50-day average", 0) == 0;
  EXPECT_TRUE(said) << "a risk names what could not be computed";
  EXPECT_NE(p.outlook.find("n/a (needs 50 sessions)"), std::string::npos) << p.outlook;

  // A single session has no return at all, so there is no score, but the key factors still explain
  // why.
  const Prediction one = predict("ONE", trend_history(1, 0), Horizon::Short);
  EXPECT_FALSE(one.score);
  EXPECT_FALSE(one.key_factors.empty());
  EXPECT_NE(one.key_factors[0].find("Only 1 session of price history"), std::string::npos);
}

TEST(Predictor, FlatPricesHaveNoDirection) {
  PriceHistory h;
  for (int i = 0; i < 120; ++i) {
    h.day.push_back(20000 + i);
    // All four prices fixed at 50 for 120 sessions, with zero volume.
    for (Series *s : {&h.open, &h.high, &h.low, &h.close}) s->push_back(50);
    h.volume.push_back(0);
  }
  const Prediction p = predict("FLAT", h, Horizon::Medium);
  // With no gains and no losses the RSI is expected to sit exactly at the midpoint, 50.
  EXPECT_DOUBLE_EQ(*p.rsi14, 50);
  EXPECT_FALSE(p.up_volume) << "no session moved";
  EXPECT_FALSE(p.components[0].score) << "no volatility to measure the crossover against";
  EXPECT_EQ(p.bias, "Neutral");
  EXPECT_EQ(p.confidence, "Low");
  EXPECT_TRUE(p.missing.empty()) << "nothing is missing: the prices just did not move";
  bool said = false;
  for (const auto &r : p.risks) said |= r.find("did not move") != std::string::npos;
  EXPECT_TRUE(said);
}

} // namespace
