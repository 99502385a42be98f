#pragma once
// Technical indicators as pure functions over series ordered oldest first. A function that needs
// more values than the series holds answers std::nullopt, so that callers report "not enough
// history" instead of a number made up from too little data. Returns and changes are fractions
// (0.05 is 5 %); volatilities are annualised fractions.
#include <cstddef>
#include <optional>
#include <vector>

namespace orv::quant {

using Series = std::vector<double>;

// Trading sessions in a year, the factor that annualises daily figures.
inline constexpr double kSessionsPerYear = 252;

// Arithmetic mean of the last n values.
std::optional<double> sma(const Series &x, size_t n);
// The n-value simple moving average ending at each index from n-1 on (x.size() - n + 1 values;
// empty when the series is shorter than n).
Series sma_series(const Series &x, size_t n);
// Least-squares slope of y against its position 0, 1, ..., per step; needs two values.
std::optional<double> ols_slope(const Series &y);
// Slope of the n-value moving average over its last k values, per step, as a fraction of the
// latest average: 0.002 means the average rises 0.2 % a session.
std::optional<double> sma_slope(const Series &x, size_t n, size_t k);
// How many of the last values of fast - slow lie on its current side (1: it crossed on the last
// step), looking back at most `within` steps; the two series are aligned at their ends. nullopt
// when it did not cross in that span.
std::optional<size_t> steps_since_cross(const Series &fast, const Series &slow, size_t within);

// Wilder's relative strength index over n changes: the first averages of gains and losses are
// plain means of the first n changes, then avg = (avg * (n - 1) + latest) / n. A flat series is
// 50, one without losses 100. Needs n + 1 values.
std::optional<double> rsi(const Series &x, size_t n = 14);
// x[t] / x[t - n] - 1. Needs n + 1 values and a positive base.
std::optional<double> rate_of_change(const Series &x, size_t n);

// ln(x[i] / x[i - 1]) for every i >= 1 (non-positive prices give no return and are skipped).
Series log_returns(const Series &x);
// Sample standard deviation (divisor n - 1); needs two values.
std::optional<double> stdev(const Series &x);
// Standard deviation of the last n log returns of the closes times sqrt(252). Needs n + 1 closes.
std::optional<double> realised_volatility(const Series &closes, size_t n);
// realised_volatility of every window of n returns, oldest first (one value per close from the
// (n + 1)-th on).
Series rolling_volatility(const Series &closes, size_t n);
// Percentile rank of `value` in `history`: (values below + half the values equal) / count * 100.
std::optional<double> percentile_rank(const Series &history, double value);

// Wilder's average true range over n sessions. True range of session i >= 1 is
// max(high - low, |high - previous close|, |low - previous close|); the first average is the mean
// of the first n true ranges, then atr = (atr * (n - 1) + tr) / n. Needs n + 1 sessions.
std::optional<double> atr(const Series &high, const Series &low, const Series &close, size_t n = 14);

struct Drawdown {
  double max = 0;     // largest fall from a running peak, as a fraction (0.2: 20 % below the peak)
  double current = 0; // the last value's fall from the highest value before it
  size_t peak = 0;    // index of the peak before the largest fall
  size_t trough = 0;  // index of the bottom of the largest fall
};
std::optional<Drawdown> drawdown(const Series &x);

// How much better the asset did than the benchmark over the last n steps:
// (asset[t] / asset[t - n]) / (benchmark[t] / benchmark[t - n]). Above 1: it outperformed.
// Both series must end on the same day; each needs n + 1 positive values.
std::optional<double> relative_strength(const Series &asset, const Series &benchmark, size_t n);

// Of the volume traded in the last n sessions that closed above or below the previous close, the
// share traded in those that closed above. nullopt without n + 1 sessions, or when no volume was
// traded on a session that moved (flat prices, missing volumes).
std::optional<double> up_volume_share(const Series &close, const Series &volume, size_t n);
// Mean volume of the last `recent` sessions over the mean of the last `base` sessions (which
// include the recent ones). nullopt when too short or the base traded nothing.
std::optional<double> volume_ratio(const Series &volume, size_t recent, size_t base);

// Momentum of the dashboard's top pick, in units of the instrument's daily volatility `sigma`:
// ln(c[t] / c[t-20]) / (sigma * sqrt(20)) + 0.5 * (c[t] / SMA50 - 1) / (sigma * sqrt(10)).
// Needs 50 closes.
std::optional<double> volatility_scaled_momentum(const Series &closes, double sigma);

} // namespace orv::quant
