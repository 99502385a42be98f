// Position sizing of a planned trade.
#include "quant/risk.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace orv::quant;

// Expected results for one plan: direction, reward-to-risk, shares, loss at the stop, that loss as
// a percentage of capital, and whether the capital rather than the risk budget set the size.
struct SizingCase {
  const char *name;
  TradePlan plan;
  bool long_position;
  double reward_to_risk, shares, max_loss, capital_at_risk_percent;
  bool capped;
};

class Sizing : public ::testing::TestWithParam<SizingCase> {};

TEST_P(Sizing, GivesTheFigures) {
  const SizingCase &c = GetParam();
  const auto result = size_position(c.plan);
  // The streamed get<std::string> runs only on failure, which is exactly when the result holds the
  // refusal string.
  ASSERT_TRUE(std::holds_alternative<PositionSizing>(result)) << std::get<std::string>(result);
  const auto &s = std::get<PositionSizing>(result);
  EXPECT_EQ(s.long_position, c.long_position);
  EXPECT_NEAR(s.reward_to_risk, c.reward_to_risk, 1e-12);
  EXPECT_NEAR(s.shares, c.shares, 1e-9);
  EXPECT_NEAR(s.max_loss, c.max_loss, 1e-9);
  EXPECT_NEAR(s.capital_at_risk_percent, c.capital_at_risk_percent, 1e-9);
  EXPECT_EQ(s.capped_by_capital, c.capped);
  // Never more at risk than the tolerance allows, never more bought than the capital pays for.
  EXPECT_LE(s.max_loss, c.plan.capital * risk_share(c.plan.tolerance) + 1e-9);
  EXPECT_LE(s.position_value, c.plan.capital + 1e-9);
}

// Plans read as capital, entry, target, stop, tolerance. Reward-to-risk is target distance over
// stop distance, (120 - 100) / (100 - 95) = 4. When capped, 10,000 / 100 buys 100 shares, losing
// 100 * 0.1 = 10, which is 0.1 % of capital. In the fractional case, 1,000 / 333 = 3.003 is cut to
// 3 shares, losing 3 * 3 = 9.
INSTANTIATE_TEST_SUITE_P(
    Quant, Sizing,
    ::testing::Values(
        // 2 % of 100,000 = 2,000 at risk; 5 a share to the stop -> 400 shares.
        SizingCase{"buy", {100000, 100, 120, 95, RiskTolerance::Medium}, true, 4, 400, 2000, 2, false},
        // 1 % of 50,000 = 500; 5 a share -> 100 shares; short because the target is below.
        SizingCase{"sell", {50000, 50, 40, 55, RiskTolerance::Low}, false, 2, 100, 500, 1, false},
        // 3 % of 10,000 = 300 would allow 3,000 shares, the capital buys 100.
        SizingCase{"capped by capital", {10000, 100, 101, 99.9, RiskTolerance::High}, true, 10, 100, 10, 0.1, true},
        // Hundredths of a share, rounded down: 1,000 buys 3.003 shares at 333.
        SizingCase{"fractional shares", {1000, 333, 340, 330, RiskTolerance::Medium}, true, 7.0 / 3, 3, 9, 0.9, true},
        // 2 % of 7,777 = 155.54; 0.7 a share -> 222.2 shares, exactly the budget.
        SizingCase{"budget just met", {7777, 10.5, 12, 9.8, RiskTolerance::Medium}, true, 1.5 / 0.7, 222.2, 155.54,
                   2, false}),
    [](const auto &param_info) {
      // Google Test names may hold only letters, digits and underscores, so spaces become
      // underscores.
      std::string n = param_info.param.name;
      for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

struct RefusalCase {
  const char *name;
  TradePlan plan;
  const char *message;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheProblem) {
  const auto result = size_position(GetParam().plan);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  // The refusal text is compared exactly, so rewording a message breaks this test.
  EXPECT_EQ(std::get<std::string>(result), GetParam().message);
}

// These plans leave the tolerance out and take TradePlan's default. A NaN target fails a
// greater-than-zero check because any comparison with NaN is false.
INSTANTIATE_TEST_SUITE_P(
    Quant, Refusals,
    ::testing::Values(RefusalCase{"stop_equal_to_entry", {10000, 100, 120, 100}, "Stop loss cannot equal entry"},
                      RefusalCase{"target_equal_to_entry", {10000, 100, 100, 90}, "Target cannot equal entry"},
                      RefusalCase{"long_with_stop_above", {10000, 100, 120, 105}, "Stop loss must be less than entry"},
                      RefusalCase{"short_with_stop_below", {10000, 100, 80, 95}, "Stop loss must be greater than entry"},
                      RefusalCase{"zero_capital", {0, 100, 120, 95}, "Account capital must be greater than 0"},
                      RefusalCase{"negative_entry", {1000, -1, 120, 95}, "Entry price must be greater than 0"},
                      RefusalCase{"not_a_number", {1000, 100, NAN, 95}, "Target price must be greater than 0"}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Risk, TouchProbabilityFollowsTheReflectionPrinciple) {
  // One standard deviation over the period away: 2 * (1 - N(1)) = 0.3173.
  EXPECT_NEAR(touch_probability(0.02 * std::sqrt(20.0), 0.02, 20), 0.3173, 1e-4);
  EXPECT_NEAR(touch_probability(0, 0.02, 20), 1, 1e-12);
  EXPECT_EQ(touch_probability(0.05, 0, 20), 0);
}

TEST(Risk, ExplanationQuotesTheFiguresAndTheVolatility) {
  const TradePlan plan{100000, 100, 120, 95, RiskTolerance::Medium};
  const auto s = std::get<PositionSizing>(size_position(plan));
  // 0.02 is the daily volatility. The stop is 5 % away, so it lies 5 / 2 = 2.5 daily moves off;
  // 4.00, 2,000.00 and 400.00 are the reward-to-risk, the maximum loss and the shares.
  const std::string text = risk_explanation("AAPL", plan, s, 0.02);
  for (const char *part : {"AAPL", "4.00", "2,000.00", "400.00", "2.00% a day", "2.5 daily moves"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " missing from: " << text;
  EXPECT_NE(risk_explanation("AAPL", plan, s, std::nullopt).find("No price history"), std::string::npos);
}

TEST(Risk, AmountsAreGroupedWithTwoDecimals) {
  // Amounts round to two decimals and group thousands with commas. -999.999 rounds up to -1,000.00
  // and so gains a separator.
  EXPECT_EQ(format_amount(1234567.891), "1,234,567.89");
  EXPECT_EQ(format_amount(0.5), "0.50");
  EXPECT_EQ(format_amount(-999.999), "-1,000.00");
}

} // namespace
