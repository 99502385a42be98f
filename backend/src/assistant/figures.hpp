#pragma once
// The few figures the assistant works out itself: statistics of price series, the normal
// distribution and Black-Scholes prices, and how numbers are written into cells.
#include <string>
#include <vector>

namespace orv::assistant {

// Standard normal cumulative distribution.
double normal_cdf(double x);

struct BlackScholes {
  double d1 = 0, d2 = 0;
  double call = 0, put = 0;
};
// European option values; `rate` and `volatility` are yearly fractions (0.045, 0.32), `years` > 0.
BlackScholes black_scholes(double spot, double strike, double rate, double volatility, double years);

// ln(p[i] / p[i-1]) for each consecutive pair.
std::vector<double> log_returns(const std::vector<double> &closes);
// p[i] / p[i-1] - 1 for each consecutive pair.
std::vector<double> simple_returns(const std::vector<double> &closes);
double mean(const std::vector<double> &values);
// Sample variance (divides by n - 1); 0 for fewer than two values.
double sample_variance(const std::vector<double> &values);
// Mean of the last `n` true ranges (high - low, widened to the previous close).
double average_true_range(const std::vector<double> &high, const std::vector<double> &low,
                          const std::vector<double> &close, size_t n);
// Mean of values[end + 1 - n .. end].
double moving_average(const std::vector<double> &values, size_t end, size_t n);

// A price rounded the way the market quotes it: cents from $1 up, hundredths of a cent below.
double round_price(double price);

// The shortest text that reads back as the same double ("0.1", "189.34", "1e-07").
std::string number_text(double value);
// Fixed number of decimals ("12.50").
std::string fixed(double value, int decimals);

} // namespace orv::assistant
