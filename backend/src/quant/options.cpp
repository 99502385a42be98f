/*
 * Prices European options with Black-Scholes, computes their greeks, and builds and analyses
 * multi-leg structures. build_strategy picks a leg plan for the outlook and risk appetite and
 * places strikes on a price-dependent grid around spot, spaced by the expected move. It then
 * prices each leg and its greeks and passes the legs to analyse_structure. That analysis sums
 * signed premiums and greeks, finds the expiry payoff's extremes and breakevens from the strike
 * points, and integrates a lognormal price over the profitable ranges. Times are in years; theta
 * is per calendar day, vega and rho per percentage point.
 */
#include "quant/options.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace orv::quant {

namespace {
constexpr double kDaysPerYear = 365.0;
constexpr double kPi = 3.14159265358979323846;

double round_cents(double x) { return std::round(x * 100) / 100; }
} // namespace

// N(x) = 0.5 * erfc(-x / sqrt(2)), which keeps precision far into the lower tail.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double normal_pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * kPi); }

double black_scholes_price(OptionType type, const BlackScholesInput &in) {
  const double discount = std::exp(-in.rate * std::max(in.years, 0.0));
  // At expiry or with zero volatility the price is deterministic: the call is worth max(0, spot -
  // discounted strike) and the put the reverse.
  if (in.years <= 0 || in.volatility <= 0) {
    const double forward_intrinsic = in.spot - in.strike * discount;
    return type == OptionType::Call ? std::max(0.0, forward_intrinsic) : std::max(0.0, -forward_intrinsic);
  }
  const double root_t = std::sqrt(in.years);
  const double d1 = (std::log(in.spot / in.strike) + (in.rate + 0.5 * in.volatility * in.volatility) * in.years) /
                    (in.volatility * root_t);
  const double d2 = d1 - in.volatility * root_t;
  if (type == OptionType::Call) return in.spot * normal_cdf(d1) - in.strike * discount * normal_cdf(d2);
  return in.strike * discount * normal_cdf(-d2) - in.spot * normal_cdf(-d1);
}

Greeks black_scholes_greeks(OptionType type, const BlackScholesInput &in) {
  Greeks g;
  const bool call = type == OptionType::Call;
  const double discount = std::exp(-in.rate * std::max(in.years, 0.0));
  // In the deterministic case gamma and vega stay zero, and an out-of-the-money option has all
  // greeks zero. An in-the-money one behaves like a forward: delta of ±1, plus the theta and rho
  // of the discounted strike.
  if (in.years <= 0 || in.volatility <= 0) {
    const bool in_the_money = call ? in.spot > in.strike * discount : in.spot < in.strike * discount;
    if (in_the_money) {
      g.delta = call ? 1 : -1;
      // Rate 0.05, strike 100, discount near 1: a call's theta is about -5 / 365 ≈ -0.0137 a day.
      g.theta = (call ? -1 : 1) * in.rate * in.strike * discount / kDaysPerYear;
      g.rho = (call ? 1 : -1) * in.strike * std::max(in.years, 0.0) * discount / 100;
    }
    return g;
  }
  const double root_t = std::sqrt(in.years);
  const double d1 = (std::log(in.spot / in.strike) + (in.rate + 0.5 * in.volatility * in.volatility) * in.years) /
                    (in.volatility * root_t);
  const double d2 = d1 - in.volatility * root_t;
  const double pdf = normal_pdf(d1);
  g.delta = call ? normal_cdf(d1) : normal_cdf(d1) - 1;
  g.gamma = pdf / (in.spot * in.volatility * root_t);
  // Dividing by 100 gives the change per percentage point of volatility; rho below is scaled the
  // same way for the rate.
  g.vega = in.spot * pdf * root_t / 100;
  const double decay = -in.spot * pdf * in.volatility / (2 * root_t);
  const double carry = in.rate * in.strike * discount;
  g.theta = (call ? decay - carry * normal_cdf(d2) : decay + carry * normal_cdf(-d2)) / kDaysPerYear;
  g.rho = (call ? in.strike * in.years * discount * normal_cdf(d2) : -in.strike * in.years * discount * normal_cdf(-d2)) / 100;
  return g;
}

// Price bands set the spacing of strikes; spot 150 gives 2.5 and spot 3 gives 0.1.
double strike_step(double spot) {
  if (spot < 1) return 0.01;
  if (spot < 5) return 0.1;
  if (spot < 25) return 0.5;
  if (spot < 100) return 1;
  if (spot < 200) return 2.5;
  if (spot < 500) return 5;
  if (spot < 1000) return 10;
  return 25;
}

double payoff_at_expiration(const std::vector<OptionLeg> &legs, double price) {
  double total = 0;
  for (const auto &leg : legs) {
    const double intrinsic = leg.type == OptionType::Call ? std::max(0.0, price - leg.strike) : std::max(0.0, leg.strike - price);
    // A bought call at 100 with premium 3 pays 1 * (10 - 3) = 7 at a price of 110; a sold one pays
    // -7.
    total += (leg.buy ? 1 : -1) * leg.quantity * (intrinsic - leg.premium);
  }
  return total;
}

StructureAnalysis analyse_structure(const std::vector<OptionLeg> &legs, double spot, double rate, double volatility,
                                    double years) {
  StructureAnalysis a;
  double right_slope = 0;
  std::vector<double> points{0.0};
  for (const auto &leg : legs) {
    const double sign = (leg.buy ? 1 : -1) * leg.quantity;
    a.net_premium += sign * leg.premium;
    // Only calls keep moving the payoff beyond the highest strike, so their signed quantities give
    // the slope of the right tail.
    if (leg.type == OptionType::Call) right_slope += sign;
    a.greeks.delta += sign * leg.greeks.delta;
    a.greeks.gamma += sign * leg.greeks.gamma;
    a.greeks.theta += sign * leg.greeks.theta;
    a.greeks.vega += sign * leg.greeks.vega;
    a.greeks.rho += sign * leg.greeks.rho;
    points.push_back(leg.strike);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // The payoff is linear between strikes: its extremes lie at 0, at a strike or in the right tail.
  std::vector<double> values;
  for (double x : points) values.push_back(payoff_at_expiration(legs, x));
  const double best = *std::max_element(values.begin(), values.end());
  const double worst = *std::min_element(values.begin(), values.end());
  // A rising tail means unbounded profit and a falling one unbounded loss; each extreme is set
  // only when its side is bounded, and loss is reported as a positive amount.
  if (right_slope <= 0) a.max_profit = best;
  if (right_slope >= 0) a.max_loss = std::max(0.0, -worst);
  // A point far enough in the right tail for its sign to be the tail's.
  if (right_slope != 0) {
    // The tail line reaches zero at the distance |value / slope|, and the extra margin puts the
    // probe well past it. Last strike 110, value -2, slope 1: far = 110 + 2 + 110 = 222, where the
    // payoff is 110.
    const double far = points.back() + std::abs(values.back() / right_slope) + std::max(points.back(), 1.0);
    points.push_back(far);
    values.push_back(payoff_at_expiration(legs, far));
  }

  // Breakevens: where the payoff changes sign (through a run of exact zeros, at its first point).
  const double eps = 1e-9;
  auto sign_of = [eps](double v) { return v > eps ? 1 : v < -eps ? -1 : 0; };
  int last_sign = 0;
  size_t last_index = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const int s = sign_of(values[i]);
    if (s == 0) continue;
    if (last_sign != 0 && s != last_sign) {
      // The payoff is linear between neighbouring points, so interpolation is exact: -3 at 100 and
      // 7 at 110 give 100 + 3 * 10 / 10 = 103.
      if (last_index + 1 == i) {
        const double x0 = points[last_index], x1 = points[i];
        a.breakevens.push_back(x0 + (0 - values[last_index]) * (x1 - x0) / (values[i] - values[last_index]));
      } else {
        // Zeros lie between the two signed points, so the first of them is taken as the breakeven.
        a.breakevens.push_back(points[last_index + 1]);
      }
    }
    last_sign = s;
    last_index = i;
  }

  // Probability that the price at expiration lies where the payoff is positive, for a lognormal
  // price with drift at the risk-free rate: P(S_T <= x) = N(-d2(x)).
  auto below = [&](double x) {
    if (x <= 0) return 0.0;
    // Without randomness the price at expiry is spot grown at the rate, so the probability is 0 or
    // 1.
    if (years <= 0 || volatility <= 0) return spot * std::exp(rate * std::max(years, 0.0)) <= x ? 1.0 : 0.0;
    const double d2 = (std::log(spot / x) + (rate - 0.5 * volatility * volatility) * years) / (volatility * std::sqrt(years));
    return normal_cdf(-d2);
  };
  std::vector<double> edges{0.0};
  edges.insert(edges.end(), a.breakevens.begin(), a.breakevens.end());
  for (size_t i = 0; i < edges.size(); ++i) {
    const bool last = i + 1 == edges.size();
    // The payoff keeps one sign between consecutive breakevens, so one midpoint probe decides each
    // interval; the last interval is open-ended and is probed at twice its edge or its edge plus
    // 1.
    const double probe = last ? std::max(edges[i] * 2, edges[i] + 1) : (edges[i] + edges[i + 1]) / 2;
    if (payoff_at_expiration(legs, probe) > eps) a.probability_of_profit += (last ? 1.0 : below(edges[i + 1])) - below(edges[i]);
  }
  // Clamping removes rounding drift from the summed probabilities.
  a.probability_of_profit = std::clamp(a.probability_of_profit, 0.0, 1.0);
  return a;
}

namespace {

struct LegPlan {
  bool buy;
  OptionType type;
  double moves; // strike at spot + moves * expected move
};

struct Plan {
  const char *name;
  std::vector<LegPlan> legs;
};

Plan plan_for(Outlook outlook, RiskAppetite appetite) {
  using enum OptionType;
  switch (outlook) {
  case Outlook::Bullish:
    if (appetite == RiskAppetite::Conservative) return {"Bull Put Spread", {{false, Put, -0.5}, {true, Put, -1.0}}};
    if (appetite == RiskAppetite::Moderate) return {"Bull Call Spread", {{true, Call, 0}, {false, Call, 1.0}}};
    return {"Long Call", {{true, Call, 0}}};
  case Outlook::Bearish:
    if (appetite == RiskAppetite::Conservative) return {"Bear Call Spread", {{false, Call, 0.5}, {true, Call, 1.0}}};
    if (appetite == RiskAppetite::Moderate) return {"Bear Put Spread", {{true, Put, 0}, {false, Put, -1.0}}};
    return {"Long Put", {{true, Put, 0}}};
  case Outlook::Neutral:
    if (appetite == RiskAppetite::Conservative)
      return {"Iron Condor", {{true, Put, -1.5}, {false, Put, -1.0}, {false, Call, 1.0}, {true, Call, 1.5}}};
    if (appetite == RiskAppetite::Moderate)
      return {"Iron Butterfly", {{true, Put, -1.0}, {false, Put, 0}, {false, Call, 0}, {true, Call, 1.0}}};
    return {"Short Strangle", {{false, Put, -1.0}, {false, Call, 1.0}}};
  case Outlook::Volatile:
    if (appetite == RiskAppetite::Conservative)
      return {"Reverse Iron Condor", {{false, Put, -1.5}, {true, Put, -0.5}, {true, Call, 0.5}, {false, Call, 1.5}}};
    if (appetite == RiskAppetite::Moderate) return {"Long Straddle", {{true, Put, 0}, {true, Call, 0}}};
    return {"Long Strangle", {{true, Put, -1.0}, {true, Call, 1.0}}};
  }
  // Reached only for an outlook outside the listed cases, giving a plan with no legs.
  return {"", {}};
}

} // namespace

OptionStrategy build_strategy(Outlook outlook, RiskAppetite appetite, double spot, double rate, double volatility,
                              double years) {
  const Plan plan = plan_for(outlook, appetite);
  const double step = strike_step(spot);
  // Expected move is spot * volatility * sqrt(years): spot 100, volatility 0.3 and a quarter year
  // give 15.
  const double move = spot * volatility * std::sqrt(std::max(years, 0.0));
  // Rounds to the nearest multiple of the step, never below one step: step 2.5 and 101.3 give
  // 102.5.
  auto on_grid = [step](double x) { return round_cents(std::max(step, std::round(x / step) * step)); };
  const double atm = on_grid(spot);

  // Out-of-the-money levels get strikes strictly beyond the at-the-money one and beyond every
  // nearer level of the same side, so that no two levels of a structure share a strike.
  std::vector<double> calls, puts;
  for (const auto &l : plan.legs) {
    if (l.moves > 0) calls.push_back(l.moves);
    if (l.moves < 0) puts.push_back(l.moves);
  }
  std::sort(calls.begin(), calls.end());
  // Puts run from the nearest level (-0.5) outward, so each one is placed against the previous,
  // nearer one.
  std::sort(puts.begin(), puts.end(), std::greater<>());
  std::vector<std::pair<double, double>> strikes{{0.0, atm}};
  for (double prev = atm; double m : calls) {
    // With a small expected move, several levels would round onto the same strike; forcing at
    // least one step above the previous strike keeps them apart.
    prev = round_cents(std::max(on_grid(spot + m * move), prev + step));
    strikes.emplace_back(m, prev);
  }
  for (double prev = atm; double m : puts) {
    // Puts step downward in the same way but never fall below one grid step, so a strike stays
    // positive.
    prev = round_cents(std::max(step, std::min(on_grid(spot + m * move), prev - step)));
    strikes.emplace_back(m, prev);
  }
  auto strike_for = [&strikes](double moves) {
    for (const auto &[m, k] : strikes)
      if (m == moves) return k;
    return 0.0;
  };

  OptionStrategy out;
  out.name = plan.name;
  for (const auto &l : plan.legs) {
    OptionLeg leg;
    leg.buy = l.buy;
    leg.type = l.type;
    leg.strike = strike_for(l.moves);
    const BlackScholesInput bs{spot, leg.strike, rate, volatility, years};
    // Premiums are quoted in cents, and the analysis uses the quoted figures.
    leg.premium = std::max(0.01, round_cents(black_scholes_price(l.type, bs)));
    leg.greeks = black_scholes_greeks(l.type, bs);
    out.legs.push_back(leg);
  }
  out.analysis = analyse_structure(out.legs, spot, rate, volatility, years);
  return out;
}

} // namespace orv::quant
