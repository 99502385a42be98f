// Black-Scholes prices and Greeks, and the analysis of option structures at expiration.
#include "quant/options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

using namespace orv::quant;

// The expected prices are rounded to four decimals, hence the 5e-4 tolerance.
TEST(BlackScholes, MatchesTheTextbookExample) {
  // Hull, Options, Futures and Other Derivatives: S 42, K 40, r 10 %, sigma 20 %, T 0.5.
  const BlackScholesInput in{42, 40, 0.10, 0.20, 0.5};
  EXPECT_NEAR(black_scholes_price(OptionType::Call, in), 4.7594, 5e-4);
  EXPECT_NEAR(black_scholes_price(OptionType::Put, in), 0.8086, 5e-4);
}

class BlackScholesCases : public ::testing::TestWithParam<BlackScholesInput> {};

TEST_P(BlackScholesCases, SatisfyPutCallParity) {
  const BlackScholesInput in = GetParam();
  const double call = black_scholes_price(OptionType::Call, in);
  const double put = black_scholes_price(OptionType::Put, in);
  // Parity holds for any inputs, so it is checked at 1e-10 on every case; for the first, 42 -
  // 40·e^(-0.05) = 3.951, matching 4.7594 - 0.8086.
  EXPECT_NEAR(call - put, in.spot - in.strike * std::exp(-in.rate * in.years), 1e-10);
  EXPECT_GE(call, 0);
  EXPECT_GE(put, 0);
}

TEST_P(BlackScholesCases, GreeksAgreeWithFiniteDifferences) {
  const BlackScholesInput in = GetParam();
  for (OptionType type : {OptionType::Call, OptionType::Put}) {
    SCOPED_TRACE(type == OptionType::Call ? "call" : "put");
    auto price = [type](BlackScholesInput x) { return black_scholes_price(type, x); };
    const Greeks g = black_scholes_greeks(type, in);
    // The spot step scales with the spot, so it stays proportionate from 12.5 to 180; gamma uses
    // the second central difference.
    const double hs = in.spot * 1e-4;
    BlackScholesInput up = in, down = in;
    up.spot += hs;
    down.spot -= hs;
    EXPECT_NEAR(g.delta, (price(up) - price(down)) / (2 * hs), 1e-6);
    EXPECT_NEAR(g.gamma, (price(up) - 2 * price(in) + price(down)) / (hs * hs), 1e-4);

    const double hv = 1e-5;
    up = down = in;
    up.volatility += hv;
    down.volatility -= hv;
    EXPECT_NEAR(g.vega, (price(up) - price(down)) / (2 * hv) / 100, 1e-6); // per volatility point

    // Theta is minus the derivative in years, because time passing shortens the years left; the
    // smallest case has 0.05 years, so the 1e-6 step keeps both sides positive.
    const double ht = 1e-6;
    up = down = in;
    up.years += ht;
    down.years -= ht;
    EXPECT_NEAR(g.theta, -(price(up) - price(down)) / (2 * ht) / 365, 1e-6); // per calendar day

    const double hr = 1e-6;
    up = down = in;
    up.rate += hr;
    down.rate -= hr;
    EXPECT_NEAR(g.rho, (price(up) - price(down)) / (2 * hr) / 100, 1e-6); // per rate point
  }
}

// The cases span moneyness, a zero rate and a short, very volatile option.
INSTANTIATE_TEST_SUITE_P(Quant, BlackScholesCases,
                         ::testing::Values(BlackScholesInput{42, 40, 0.10, 0.20, 0.5},   // in the money
                                           BlackScholesInput{100, 100, 0.05, 0.30, 1.0}, // at the money
                                           BlackScholesInput{50, 65, 0.03, 0.45, 0.25},  // far out of the money
                                           BlackScholesInput{180, 150, 0.0, 0.15, 2.0},  // no interest
                                           BlackScholesInput{12.5, 12, 0.04, 0.9, 0.05})); // short, volatile

// With no time left the price is intrinsic: call max(110 - 100, 0) = 10, put 0; the in-the-money
// call's delta is 1, the out-of-the-money put's 0.
TEST(BlackScholes, AtExpirationIsWorthItsIntrinsicValue) {
  EXPECT_DOUBLE_EQ(black_scholes_price(OptionType::Call, {110, 100, 0.05, 0.2, 0}), 10);
  EXPECT_DOUBLE_EQ(black_scholes_price(OptionType::Put, {110, 100, 0.05, 0.2, 0}), 0);
  EXPECT_DOUBLE_EQ(black_scholes_greeks(OptionType::Call, {110, 100, 0.05, 0.2, 0}).delta, 1);
  EXPECT_DOUBLE_EQ(black_scholes_greeks(OptionType::Put, {110, 100, 0.05, 0.2, 0}).delta, 0);
}

// Fills only the four fields the structure tests set.
OptionLeg leg(bool buy, OptionType type, double strike, double premium) {
  OptionLeg l;
  l.buy = buy;
  l.type = type;
  l.strike = strike;
  l.premium = premium;
  return l;
}

// P(S_T > x) for the lognormal price at the risk-free drift.
double above(double spot, double x, double r, double vol, double t) {
  // The argument is d2; for above(100, 104, 0.04, 0.3, 0.25) it is (ln(100/104) - 0.005·0.25) /
  // (0.3·0.5).
  return normal_cdf((std::log(spot / x) + (r - vol * vol / 2) * t) / (vol * std::sqrt(t)));
}

// Paying 4 for the 100 call caps the loss at 4 and puts break-even at 100 + 4 = 104; the upside
// has no bound, so max_profit stays empty.
TEST(OptionStructures, LongCallLosesItsPremiumAndGainsWithoutLimit) {
  const auto a = analyse_structure({leg(true, OptionType::Call, 100, 4)}, 100, 0.04, 0.3, 0.25);
  EXPECT_FALSE(a.max_profit.has_value());
  ASSERT_TRUE(a.max_loss.has_value());
  EXPECT_DOUBLE_EQ(*a.max_loss, 4);
  ASSERT_EQ(a.breakevens.size(), 1u);
  EXPECT_DOUBLE_EQ(a.breakevens[0], 104);
  EXPECT_NEAR(a.probability_of_profit, above(100, 104, 0.04, 0.3, 0.25), 1e-12);
  EXPECT_DOUBLE_EQ(a.net_premium, 4);
}

// Profit caps at the strike gap less the debit, 10 - 3.5 = 6.5; break-even is the lower strike
// plus the debit, 103.5.
TEST(OptionStructures, VerticalSpreadIsBoundedOnBothSides) {
  // Bull call spread: buy the 100 call at 5, sell the 110 call at 1.5 -> debit 3.5.
  const auto a = analyse_structure({leg(true, OptionType::Call, 100, 5), leg(false, OptionType::Call, 110, 1.5)}, 102,
                                   0.04, 0.3, 0.25);
  ASSERT_TRUE(a.max_profit && a.max_loss);
  EXPECT_NEAR(*a.max_profit, 10 - 3.5, 1e-12);
  EXPECT_NEAR(*a.max_loss, 3.5, 1e-12);
  ASSERT_EQ(a.breakevens.size(), 1u);
  EXPECT_NEAR(a.breakevens[0], 103.5, 1e-12);
}

// The credit is 1.5 + 1.4 - 0.5 - 0.4 = 2.0 and each wing is 5 wide, so the worst loss is 3;
// break-evens are 90 - 2 = 88 and 110 + 2 = 112, and profit needs the price to end between them.
TEST(OptionStructures, IronCondorProfitsBetweenItsTwoBreakevens) {
  const std::vector<OptionLeg> legs{leg(true, OptionType::Put, 85, 0.5), leg(false, OptionType::Put, 90, 1.5),
                                    leg(false, OptionType::Call, 110, 1.4), leg(true, OptionType::Call, 115, 0.4)};
  const auto a = analyse_structure(legs, 100, 0.04, 0.25, 0.2);
  const double credit = 2.0;
  ASSERT_TRUE(a.max_profit && a.max_loss);
  EXPECT_NEAR(*a.max_profit, credit, 1e-12);
  EXPECT_NEAR(*a.max_loss, 5 - credit, 1e-12);
  ASSERT_EQ(a.breakevens.size(), 2u);
  EXPECT_NEAR(a.breakevens[0], 88, 1e-12);
  EXPECT_NEAR(a.breakevens[1], 112, 1e-12);
  EXPECT_NEAR(a.probability_of_profit, above(100, 88, 0.04, 0.25, 0.2) - above(100, 112, 0.04, 0.25, 0.2), 1e-12);
}

// The 4 of credit is the most it can make; break-evens are 90 - 4 = 86 and 110 + 4 = 114, and
// above the call the loss keeps growing.
TEST(OptionStructures, ShortStrangleCanLoseWithoutLimit) {
  const auto a = analyse_structure({leg(false, OptionType::Put, 90, 2), leg(false, OptionType::Call, 110, 2)}, 100, 0.04,
                                   0.3, 0.25);
  EXPECT_FALSE(a.max_loss.has_value());
  ASSERT_TRUE(a.max_profit.has_value());
  EXPECT_DOUBLE_EQ(*a.max_profit, 4);
  ASSERT_EQ(a.breakevens.size(), 2u);
  EXPECT_DOUBLE_EQ(a.breakevens[0], 86);
  EXPECT_DOUBLE_EQ(a.breakevens[1], 114);
}

// Expected name, leg count, exposure signs and loss bound for one pairing of outlook and appetite.
struct StrategyCase {
  Outlook outlook;
  RiskAppetite appetite;
  const char *name;
  size_t legs;
  int delta_sign; // sign of the position delta; 0: near zero
  // Only 1 or -1, matching the two-way mapping of vega in the test.
  int vega_sign;
  // Whether max_loss is expected to hold a value.
  bool bounded_loss;
};

class StrategyTable : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(StrategyTable, HasTheOutlooksExposure) {
  const StrategyCase c = GetParam();
  // Spots from 3.2 to 912 exercise strike_step across a wide range of prices, with 32 % volatility
  // and 30 days to expiry.
  for (double spot : {3.2, 47.0, 187.3, 912.0}) {
    SCOPED_TRACE(spot);
    const OptionStrategy s = build_strategy(c.outlook, c.appetite, spot, 0.04, 0.32, 30.0 / 365);
    EXPECT_EQ(s.name, c.name);
    ASSERT_EQ(s.legs.size(), c.legs);
    std::vector<double> strikes;
    for (const auto &l : s.legs) {
      EXPECT_GE(l.premium, 0.01);
      EXPECT_GT(l.strike, 0);
      const double step = strike_step(spot);
      // std::remainder returns the distance to the nearest multiple of step, so a result near zero
      // means the strike lies on the grid.
      EXPECT_NEAR(std::remainder(l.strike, step), 0, 1e-9) << "strike " << l.strike << " off the grid";
      strikes.push_back(l.strike);
    }
    // Legs of the same type never share a strike (each level has its own).
    for (size_t i = 0; i < s.legs.size(); ++i)
      for (size_t j = i + 1; j < s.legs.size(); ++j)
        if (s.legs[i].type == s.legs[j].type) {
          EXPECT_NE(strikes[i], strikes[j]);
        }
    const auto &a = s.analysis;
    // Directional structures need a delta above 0.1 in size; neutral and volatile ones must stay
    // within 0.15 of zero.
    if (c.delta_sign > 0) {
      EXPECT_GT(a.greeks.delta, 0.1);
    } else if (c.delta_sign < 0) {
      EXPECT_LT(a.greeks.delta, -0.1);
    } else {
      EXPECT_LT(std::abs(a.greeks.delta), 0.15);
    }
    // A vega of exactly zero counts as -1 here.
    EXPECT_EQ(a.greeks.vega > 0 ? 1 : -1, c.vega_sign);
    EXPECT_EQ(a.max_loss.has_value(), c.bounded_loss);
    EXPECT_FALSE(a.breakevens.empty());
    // The probability of profit must fall strictly between 5 % and 95 %.
    EXPECT_GT(a.probability_of_profit, 0.05);
    EXPECT_LT(a.probability_of_profit, 0.95);
  }
}

// Four outlooks by three appetites give twelve cases, one strategy each.
INSTANTIATE_TEST_SUITE_P(
    Quant, StrategyTable,
    ::testing::Values(StrategyCase{Outlook::Bullish, RiskAppetite::Conservative, "Bull Put Spread", 2, 1, -1, true},
                      StrategyCase{Outlook::Bullish, RiskAppetite::Moderate, "Bull Call Spread", 2, 1, 1, true},
                      StrategyCase{Outlook::Bullish, RiskAppetite::Aggressive, "Long Call", 1, 1, 1, true},
                      StrategyCase{Outlook::Bearish, RiskAppetite::Conservative, "Bear Call Spread", 2, -1, -1, true},
                      StrategyCase{Outlook::Bearish, RiskAppetite::Moderate, "Bear Put Spread", 2, -1, 1, true},
                      StrategyCase{Outlook::Bearish, RiskAppetite::Aggressive, "Long Put", 1, -1, 1, true},
                      StrategyCase{Outlook::Neutral, RiskAppetite::Conservative, "Iron Condor", 4, 0, -1, true},
                      StrategyCase{Outlook::Neutral, RiskAppetite::Moderate, "Iron Butterfly", 4, 0, -1, true},
                      StrategyCase{Outlook::Neutral, RiskAppetite::Aggressive, "Short Strangle", 2, 0, -1, false},
                      StrategyCase{Outlook::Volatile, RiskAppetite::Conservative, "Reverse Iron Condor", 4, 0, 1, true},
                      StrategyCase{Outlook::Volatile, RiskAppetite::Moderate, "Long Straddle", 2, 0, 1, true},
                      StrategyCase{Outlook::Volatile, RiskAppetite::Aggressive, "Long Strangle", 2, 0, 1, true}));

} // namespace
