/*
 * Works out the numbers the assistant writes into cells. These are the standard normal CDF and the
 * Black-Scholes values built on it, returns and moments of price series, average true range and
 * moving averages, and the rounding and text form of prices and other numbers. The functions keep
 * no state between calls and read their inputs through values or const references.
 */
#include "assistant/figures.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orv::assistant {

// Φ(x) is taken from the complementary error function; x = 0 gives 0.5 · erfc(0) = 0.5.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

BlackScholes black_scholes(double spot, double strike, double rate, double volatility, double years) {
  BlackScholes bs;
  // spread is σ√T; σ = 0.32 and T = 0.25 give 0.16, and d2 sits exactly that far below d1.
  const double spread = volatility * std::sqrt(years);
  bs.d1 = (std::log(spot / strike) + (rate + volatility * volatility / 2) * years) / spread;
  bs.d2 = bs.d1 - spread;
  const double discounted = strike * std::exp(-rate * years);
  // Call and put share the strike discounted to today, so call − put = spot − discounted (put-call
  // parity) up to rounding.
  bs.call = spot * normal_cdf(bs.d1) - discounted * normal_cdf(bs.d2);
  bs.put = discounted * normal_cdf(-bs.d2) - spot * normal_cdf(-bs.d1);
  return bs;
}

std::vector<double> log_returns(const std::vector<double> &closes) {
  std::vector<double> out;
  // The result has one element fewer than the input, and fewer than two closes give an empty
  // vector.
  for (size_t i = 1; i < closes.size(); ++i) out.push_back(std::log(closes[i] / closes[i - 1]));
  return out;
}

std::vector<double> simple_returns(const std::vector<double> &closes) {
  std::vector<double> out;
  for (size_t i = 1; i < closes.size(); ++i) out.push_back(closes[i] / closes[i - 1] - 1);
  return out;
}

double mean(const std::vector<double> &values) {
  // Empty input yields 0 rather than a division by zero.
  if (values.empty()) return 0;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double sample_variance(const std::vector<double> &values) {
  if (values.size() < 2) return 0;
  const double m = mean(values);
  double sum = 0;
  for (double v : values) sum += (v - m) * (v - m);
  return sum / static_cast<double>(values.size() - 1);
}

double average_true_range(const std::vector<double> &high, const std::vector<double> &low,
                          const std::vector<double> &close, size_t n) {
  const size_t size = std::min({high.size(), low.size(), close.size()});
  if (size < 2 || n == 0) return 0;
  // The window covers the last n bars but never bar 0, because each true range needs the previous
  // close. Size 10 with n = 14 gives first = 1 and averages 9 ranges; size 20 with n = 14 starts
  // at 6.
  const size_t first = size > n ? size - n : 1;
  double sum = 0;
  size_t count = 0;
  for (size_t i = first; i < size; ++i) {
    const double range = std::max({high[i] - low[i], std::abs(high[i] - close[i - 1]), std::abs(low[i] - close[i - 1])});
    sum += range;
    ++count;
  }
  return count ? sum / static_cast<double>(count) : 0;
}

double moving_average(const std::vector<double> &values, size_t end, size_t n) {
  // Returns 0 when the window doesn't fit: end past the data, or fewer than n values up to end
  // (end = 3 with n = 5 would need index −1).
  if (n == 0 || end >= values.size() || end + 1 < n) return 0;
  double sum = 0;
  for (size_t i = end + 1 - n; i <= end; ++i) sum += values[i];
  return sum / static_cast<double>(n);
}

double round_price(double price) {
  // A magnitude of 1 or more rounds to cents (12.3456 → 12.35); smaller values round to four
  // places (0.123456 → 0.1235).
  if (std::abs(price) >= 1.0) return std::round(price * 100.0) / 100.0;
  return std::round(price * 10000.0) / 10000.0;
}

std::string number_text(double value) {
  if (value == 0) return "0"; // also negative zero
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // If to_chars fails, the text falls back to six fixed decimals.
  if (ec != std::errc()) return fixed(value, 6);
  return std::string(buf, end);
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // The minus sign is dropped when the text holds nothing but minus, zeros and a point, so −0.001
  // at two decimals gives "0.00".
  if (s.rfind("-0", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1); // "-0.00"
  return s;
}

} // namespace orv::assistant
