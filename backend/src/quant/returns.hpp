#pragma once
// Small statistics over price series shared by the trading analyses: log returns, means,
// sample deviations and realised volatility. Plain functions over std::vector<double>.
#include <cstddef>
#include <vector>

namespace orv::quant {

constexpr double kTradingDaysPerYear = 252.0;

// r[i] = ln(p[i+1] / p[i]); one fewer element than `prices` (empty for fewer than two).
std::vector<double> log_returns(const std::vector<double> &prices);
double mean(const std::vector<double> &xs);
// Sample standard deviation (divisor n - 1); 0 for fewer than two values.
double sample_stddev(const std::vector<double> &xs);
// Standard deviation of the daily log returns over the last `window` returns of `closes`
// (all of them when the series is shorter); 0 when there are fewer than two returns.
double daily_volatility(const std::vector<double> &closes, size_t window);
// The median of |x| (for robust scale estimates); 0 for an empty series.
double median_abs(std::vector<double> xs);

} // namespace orv::quant
