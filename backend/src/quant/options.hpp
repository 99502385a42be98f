#pragma once
// European option prices and Greeks under Black-Scholes (no dividends), option structures chosen
// from a market outlook and a risk tolerance, and the analysis of a structure at expiration:
// payoff, breakevens, largest profit and loss and the probability of a profit under the model.
#include <optional>
#include <string>
#include <vector>

namespace orv::quant {

enum class OptionType { Call, Put };

struct BlackScholesInput {
  double spot = 0;
  double strike = 0;
  double rate = 0;       // continuously compounded, annual
  double volatility = 0; // annual
  double years = 0;      // time to expiration
};

// Sensitivities of one option (per share). Theta per calendar day, vega and rho per percentage
// point of volatility and rate.
struct Greeks {
  double delta = 0, gamma = 0, theta = 0, vega = 0, rho = 0;
};

double normal_cdf(double x);
double normal_pdf(double x);
// At expiration (years <= 0) or without volatility the price is the discounted intrinsic value.
double black_scholes_price(OptionType type, const BlackScholesInput &in);
Greeks black_scholes_greeks(OptionType type, const BlackScholesInput &in);

enum class Outlook { Bullish, Bearish, Neutral, Volatile };
enum class RiskAppetite { Conservative, Moderate, Aggressive };

struct OptionLeg {
  bool buy = true;
  int quantity = 1;
  OptionType type = OptionType::Call;
  double strike = 0;
  double premium = 0; // model price per share
  Greeks greeks;      // of one long option
};

struct StructureAnalysis {
  // Per share of the structure (one of each leg's quantity); a contract is 100 shares.
  double net_premium = 0;               // paid (> 0) or received (< 0)
  std::optional<double> max_profit;     // none: unlimited
  std::optional<double> max_loss;       // as a positive amount; none: unlimited
  std::vector<double> breakevens;       // prices at expiration, ascending
  double probability_of_profit = 0;     // 0..1, lognormal at the risk-free drift
  Greeks greeks;                        // of the whole position
};

struct OptionStrategy {
  std::string name;
  std::vector<OptionLeg> legs;
  StructureAnalysis analysis;
};

// Listed strike spacing for a share price: 0.01 below 1, 0.1 below 5, 0.5 below 25, 1 below 100, 2.5 below 200, 5 below 500,
// 10 below 1000, 25 above.
double strike_step(double spot);

// The structure for an outlook and an appetite, strikes on the listed grid at multiples of one
// expected move (spot * volatility * sqrt(years)) from the spot, priced and analysed.
OptionStrategy build_strategy(Outlook outlook, RiskAppetite appetite, double spot, double rate, double volatility,
                              double years);

// Payoff per share at expiration of the legs, net of their premiums.
double payoff_at_expiration(const std::vector<OptionLeg> &legs, double price);
StructureAnalysis analyse_structure(const std::vector<OptionLeg> &legs, double spot, double rate, double volatility,
                                    double years);

} // namespace orv::quant
