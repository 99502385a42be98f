/*
 * Implements the series statistics: log_returns feeds daily_volatility, which trims the returns to
 * the last `window` values and takes their sample deviation through mean. On short or empty input
 * each function returns 0 or an empty vector rather than failing.
 */
#include "quant/returns.hpp"

#include <algorithm>
#include <cmath>

namespace orv::quant {

std::vector<double> log_returns(const std::vector<double> &prices) {
  std::vector<double> out;
  if (prices.size() < 2) return out;
  out.reserve(prices.size() - 1);
  for (size_t i = 1; i < prices.size(); ++i) out.push_back(std::log(prices[i] / prices[i - 1]));
  return out;
}

double mean(const std::vector<double> &xs) {
  if (xs.empty()) return 0;
  double sum = 0;
  for (double x : xs) sum += x;
  return sum / static_cast<double>(xs.size());
}

double sample_stddev(const std::vector<double> &xs) {
  if (xs.size() < 2) return 0;
  const double m = mean(xs);
  double ss = 0;
  for (double x : xs) ss += (x - m) * (x - m);
  return std::sqrt(ss / static_cast<double>(xs.size() - 1));
}

double daily_volatility(const std::vector<double> &closes, size_t window) {
  std::vector<double> r = log_returns(closes);
  // Keeps only the most recent `window` returns: with 30 returns and a window of 20, the first 10
  // are erased.
  if (r.size() > window) r.erase(r.begin(), r.end() - static_cast<std::ptrdiff_t>(window));
  return sample_stddev(r);
}

double median_abs(std::vector<double> xs) {
  if (xs.empty()) return 0;
  for (double &x : xs) x = std::abs(x);
  const size_t mid = xs.size() / 2;
  // For an even count, nth_element puts the upper middle value at mid with every smaller value
  // before it, so the lower middle is the largest of the first mid values. For |x| = 1, 4, 2, 3:
  // mid is 2, hi is 3, lo is 2, and the result is 2.5.
  std::nth_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(mid), xs.end());
  const double hi = xs[mid];
  if (xs.size() % 2) return hi;
  const double lo = *std::max_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lo + hi) / 2;
}

} // namespace orv::quant
