#pragma once
// Position sizing for a planned trade: the direction follows from the target against the entry,
// the reward to risk is |target - entry| / |entry - stop|, a share of the capital set by the risk
// tolerance (low 1 %, medium 2 %, high 3 %) is put at risk, and the position is the number of
// shares (in hundredths) whose loss at the stop equals that amount, capped by what the capital
// buys. Amounts are in whatever currency the prices and the capital are given in.
#include <optional>
#include <string>
#include <variant>

namespace orv::quant {

enum class RiskTolerance { Low, Medium, High };
double risk_share(RiskTolerance tolerance); // 0.01, 0.02, 0.03

struct TradePlan {
  double capital = 0;
  double entry = 0;
  double target = 0;
  double stop = 0;
  RiskTolerance tolerance = RiskTolerance::Medium;
};

struct PositionSizing {
  bool long_position = true;     // target above the entry
  double reward_to_risk = 0;
  double risk_budget = 0;        // capital * share at risk
  double shares = 0;             // whole hundredths, rounded down
  double position_value = 0;     // shares * entry
  double max_loss = 0;           // shares * |entry - stop|
  double capital_at_risk_percent = 0;
  double stop_distance_percent = 0;   // |entry - stop| / entry * 100
  double target_distance_percent = 0; // |target - entry| / entry * 100
  bool capped_by_capital = false;
};

// The sizing, or the reason the plan is refused (a message for the user).
std::variant<PositionSizing, std::string> size_position(const TradePlan &plan);

// Probability that a driftless random walk with this daily volatility (fraction) touches a level
// `distance` (in log terms, |ln(level / price)|) away within `days` trading days: 2 * (1 - N(d / (s sqrt(n)))).
double touch_probability(double distance, double daily_volatility, int days);

// The explanation of a sizing: the figures, and the stop distance against the stock's realised
// daily volatility when it is known.
std::string risk_explanation(const std::string &symbol, const TradePlan &plan, const PositionSizing &sizing,
                             std::optional<double> daily_volatility);

// 1234567.891 -> "1,234,567.89"
std::string format_amount(double value);

} // namespace orv::quant
