#pragma once
// Market regime classification from trend votes and volatility. The dashboard's regime card
// passes the two moving-average votes and the 20-day volatility; the regime tool adds the
// volatility percentile, breadth and the lookback return. With only the first inputs the rule
// is the dashboard's original one.
#include "quant/indicators.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orv::quant {

enum class Regime { Bull, Bear, Sideways, HighVolatility };

struct RegimeEvidence {
  double price = 0;
  std::optional<double> sma50, sma200;
  double volatility = 0;                       // 20-day realised, annualised
  std::optional<double> volatility_percentile; // of the 20-day volatility within its past year, 0-100
  std::optional<double> breadth;               // percent of constituents above their 50-day average
  std::optional<double> lookback_z;            // lookback log return / (daily sigma * sqrt(sessions))
};

struct RegimeCall {
  Regime regime = Regime::Sideways;
  double confidence = 50; // percent, whole number
  double trend_score = 0; // mean of the available votes, -1 to 1
  int votes = 0;          // votes available
  // Each vote: +1 bullish, -1 bearish, 0 neutral; nullopt when its input is missing.
  std::optional<int> price_vs_200, sma50_vs_200, breadth_vote, lookback_vote;
  bool volatility_by_level = false, volatility_by_percentile = false;
};

// Thresholds of the rule (see the README).
inline constexpr double kHighVolatility = 0.28;          // annualised
inline constexpr double kHighVolatilityPercentile = 90;  // with at least:
inline constexpr double kHighVolatilityPercentileFloor = 0.20;
inline constexpr double kBreadthBull = 60, kBreadthBear = 40;
inline constexpr double kLookbackVote = 0.5; // in standard deviations

RegimeCall classify_regime(const RegimeEvidence &e);

// The lookback vote's measure: ln(c[t] / c[t - lookback]) / (sigma * sqrt(lookback)), sigma being
// the sample standard deviation of the last (up to 252) daily log returns. Needs lookback + 1
// closes and 20 returns.
std::optional<double> lookback_z(const Series &closes, size_t lookback);

// "Bull", "Bear", "Sideways", "High Volatility".
const char *regime_name(Regime r);

// How an index's history looked under the same rule (votes from the moving averages, the
// lookback return and volatility; breadth is not replayed).
struct RegimeHistory {
  size_t sessions = 0;                 // sessions classified
  size_t in_regime[4] = {0, 0, 0, 0};  // by Regime
  // Forward returns over `horizon` sessions after the sessions in the given regime.
  size_t forward_count = 0;
  double forward_mean = 0, forward_median = 0, forward_positive = 0; // fractions
};
// closes: the index's daily closes, oldest first. Each session from the first with 200 closes
// and a year of 20-day volatilities on is classified; `lookback` is the lookback in sessions.
RegimeHistory replay_regimes(const Series &closes, size_t lookback, Regime forward_for, size_t max_sessions);

} // namespace orv::quant
