/*
 * Sizes a planned trade and explains the result. size_position validates the prices, derives the
 * direction and the reward to risk, and takes the smaller of the share counts allowed by the risk
 * budget and by the capital. risk_explanation turns that sizing into prose, reusing risk_share,
 * format_amount and touch_probability to set the stop against the stock's realised daily
 * volatility.
 */
#include "quant/risk.hpp"
#include "util/format.hpp"

#include "quant/options.hpp"

#include <cmath>
#include <cstdio>

namespace orv::quant {

namespace {
constexpr auto fmt = util::format_number;
} // namespace

double risk_share(RiskTolerance tolerance) {
  switch (tolerance) {
  case RiskTolerance::Low: return 0.01;
  case RiskTolerance::Medium: return 0.02;
  case RiskTolerance::High: return 0.03;
  }
  // Reached only for a value outside the three enumerators, which gets the medium share.
  return 0.02;
}

std::variant<PositionSizing, std::string> size_position(const TradePlan &plan) {
  // Rejects NaN and infinities as well as zero and negative values. Together with the
  // stop-versus-entry check, this keeps every divisor below finite and non-zero.
  auto positive = [](double x) { return std::isfinite(x) && x > 0; };
  if (!positive(plan.capital)) return std::string("Account capital must be greater than 0");
  if (!positive(plan.entry)) return std::string("Entry price must be greater than 0");
  if (!positive(plan.target)) return std::string("Target price must be greater than 0");
  if (!positive(plan.stop)) return std::string("Stop loss must be greater than 0");
  if (plan.stop == plan.entry) return std::string("Stop loss cannot equal entry");
  if (plan.target == plan.entry) return std::string("Target cannot equal entry");
  PositionSizing s;
  // The target decides the direction: a target above the entry makes the trade long, and the stop
  // must then lie below the entry; for a short it must lie above.
  s.long_position = plan.target > plan.entry;
  if (s.long_position && plan.stop > plan.entry) return std::string("Stop loss must be less than entry");
  if (!s.long_position && plan.stop < plan.entry) return std::string("Stop loss must be greater than entry");

  const double risk_per_share = std::abs(plan.entry - plan.stop);
  const double reward_per_share = std::abs(plan.target - plan.entry);
  s.reward_to_risk = reward_per_share / risk_per_share;
  s.risk_budget = plan.capital * risk_share(plan.tolerance);
  const double by_risk = s.risk_budget / risk_per_share;
  const double by_capital = plan.capital / plan.entry;
  // Example: capital 10000 at medium tolerance gives a budget of 200. Entry 50 with stop 48 allows
  // 100 shares by risk, while the capital buys 200, so the risk limit binds and capped_by_capital
  // is false.
  s.capped_by_capital = by_capital < by_risk;
  // Rounded down to hundredths of a share, so that neither the loss nor the cost ever exceeds its
  // limit (the small allowance absorbs binary rounding of exact quotients such as 2000 / 5).
  s.shares = std::floor(std::min(by_risk, by_capital) * 100 * (1 + 1e-12)) / 100;
  s.position_value = s.shares * plan.entry;
  s.max_loss = s.shares * risk_per_share;
  s.capital_at_risk_percent = s.max_loss / plan.capital * 100;
  s.stop_distance_percent = risk_per_share / plan.entry * 100;
  s.target_distance_percent = reward_per_share / plan.entry * 100;
  return s;
}

double touch_probability(double distance, double daily_volatility, int days) {
  if (daily_volatility <= 0 || days <= 0) return 0;
  // Doubles the chance of ending beyond the distance. When the distance equals sigma * sqrt(days),
  // N(1) is about 0.841 and the result about 0.32. The min caps the result at 1 for a negative
  // distance.
  return std::min(1.0, 2 * (1 - normal_cdf(distance / (daily_volatility * std::sqrt(static_cast<double>(days))))));
}

std::string format_amount(double value) {
  const bool negative = value < 0;
  // Rounds to whole cents before splitting, so 0.999 prints as "1.00" instead of a fraction
  // carrying into 100. The sign is set aside and prefixed to the text.
  const long long cents = std::llround(std::abs(value) * 100);
  std::string whole = std::to_string(cents / 100);
  // Inserts a comma every three digits counting from the right: "1234567" gets one at position 4
  // and then at 1, giving "1,234,567".
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  const long long frac = cents % 100;
  // Pads the cents to two digits, so 5 cents prints as ".05".
  return (negative ? "-" : "") + whole + "." + (frac < 10 ? "0" : "") + std::to_string(frac);
}

std::string risk_explanation(const std::string &symbol, const TradePlan &plan, const PositionSizing &s,
                             std::optional<double> daily_volatility) {
  const char *side = s.long_position ? "long" : "short";
  std::string text = "A " + std::string(side) + " trade in " + symbol + " from " + format_amount(plan.entry) +
                     " with the target at " + format_amount(plan.target) + " (" +
                     fmt("%.2f", s.target_distance_percent) + "% away) and the stop at " + format_amount(plan.stop) +
                     " (" + fmt("%.2f", s.stop_distance_percent) + "% away) offers " + fmt("%.2f", s.reward_to_risk) +
                     " of reward for each unit of risk. ";
  text += "At " + fmt("%.0f", risk_share(plan.tolerance) * 100) + "% of " + format_amount(plan.capital) +
          " the risk budget is " + format_amount(s.risk_budget) + ", which the stop allows on " +
          format_amount(std::floor(s.risk_budget / std::abs(plan.entry - plan.stop) * 100 * (1 + 1e-12)) / 100) +
          " shares. ";
  if (s.capped_by_capital)
    text += "The capital buys only " + format_amount(s.shares) + " shares at the entry, so the position is capped there and " +
            format_amount(s.max_loss) + " (" + fmt("%.2f", s.capital_at_risk_percent) +
            "% of the capital) is at risk. ";
  else
    text += "The position is " + format_amount(s.shares) + " shares worth " + format_amount(s.position_value) +
            "; hitting the stop loses " + format_amount(s.max_loss) + " (" + fmt("%.2f", s.capital_at_risk_percent) +
            "% of the capital). ";
  if (daily_volatility && *daily_volatility > 0) {
    const double vol_pct = *daily_volatility * 100;
    // The stop distance in units of one day's volatility. A 4 % stop with 2 % daily volatility
    // gives a multiple of 2, which triggers none of the three remarks below.
    const double multiple = s.stop_distance_percent / vol_pct;
    text += symbol + "'s realised volatility over the last 20 sessions is " + fmt("%.2f", vol_pct) + "% a day (" +
            fmt("%.1f", vol_pct * std::sqrt(252.0)) + "% a year); the stop lies " + fmt("%.1f", multiple) +
            " daily moves away. ";
    if (multiple < 1)
      text += "That is inside one ordinary day's move: ordinary noise is likely to stop the trade out. ";
    else if (multiple < 2)
      text += "That is a tight stop for this stock. ";
    else if (multiple > 6)
      text += "That is a wide stop for this stock, which the smaller position size reflects. ";
    text += "Without drift, the price would touch the stop within 20 sessions with a probability of about " +
            fmt("%.0f", touch_probability(std::abs(std::log(plan.stop / plan.entry)), *daily_volatility, 20) * 100) + "%.";
  } else {
    text += "No price history is available to compare the stop with the stock's volatility.";
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

} // namespace orv::quant
