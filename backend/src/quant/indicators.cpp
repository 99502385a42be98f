/*
 * Computes the indicators declared in the header, each a standalone function over series ordered
 * oldest first; when a function takes several series, they are aligned at their ends. Some build
 * on others: sma_slope feeds sma_series into ols_slope, the volatilities rest on log_returns and
 * the n - 1 variance of stdev, relative_strength on rate_of_change, and volume_ratio and
 * volatility_scaled_momentum on sma. No state is kept between calls.
 */
#include "quant/indicators.hpp"

#include <algorithm>
#include <cmath>

namespace orv::quant {

std::optional<double> sma(const Series &x, size_t n) {
  if (n == 0 || x.size() < n) return std::nullopt;
  double s = 0;
  for (size_t i = x.size() - n; i < x.size(); ++i) s += x[i];
  return s / static_cast<double>(n);
}

Series sma_series(const Series &x, size_t n) {
  Series out;
  if (n == 0 || x.size() < n) return out;
  out.reserve(x.size() - n + 1);
  // Each window summed afresh: no drift from a running sum over long series.
  for (size_t end = n; end <= x.size(); ++end) {
    double s = 0;
    for (size_t i = end - n; i < end; ++i) s += x[i];
    out.push_back(s / static_cast<double>(n));
  }
  return out;
}

std::optional<double> ols_slope(const Series &y) {
  const size_t m = y.size();
  if (m < 2) return std::nullopt;
  // The positions 0..m-1 have mean (m - 1) / 2; m = 5 gives 2. With m >= 2 the positions differ,
  // so sxx below is never zero.
  const double mean_x = static_cast<double>(m - 1) / 2.0;
  double mean_y = 0;
  for (double v : y) mean_y += v;
  mean_y /= static_cast<double>(m);
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < m; ++i) {
    const double dx = static_cast<double>(i) - mean_x;
    sxy += dx * (y[i] - mean_y);
    sxx += dx * dx;
  }
  return sxy / sxx;
}

std::optional<double> sma_slope(const Series &x, size_t n, size_t k) {
  // k averages need n + k - 1 values: n = 50 and k = 10 need 59.
  if (k < 2 || n == 0 || x.size() < n + k - 1) return std::nullopt;
  const Series averages = sma_series(x, n);
  const Series tail(averages.end() - static_cast<long>(k), averages.end());
  const auto slope = ols_slope(tail);
  // Dividing by the latest average makes slopes comparable across price levels; a non-positive
  // average gives no usable fraction.
  if (!slope || tail.back() <= 0) return std::nullopt;
  return *slope / tail.back();
}

std::optional<size_t> steps_since_cross(const Series &fast, const Series &slow, size_t within) {
  const size_t m = std::min(fast.size(), slow.size());
  if (m < 2) return std::nullopt;
  auto sign_at = [&](size_t back) { // back = 0 is the last value
    const double d = fast[fast.size() - 1 - back] - slow[slow.size() - 1 - back];
    return d > 0 ? 1 : d < 0 ? -1 : 0;
  };
  const int now = sign_at(0);
  // A zero difference is its own side, so touching without crossing also ends the run. Signs -1,
  // +1, +1 (last on the right) give now = +1 and an answer of 2.
  for (size_t back = 1; back < m && back <= within; ++back)
    if (sign_at(back) != now) return back;
  return std::nullopt;
}

std::optional<double> rsi(const Series &x, size_t n) {
  if (n == 0 || x.size() < n + 1) return std::nullopt;
  double gain = 0, loss = 0;
  // The seed averages use the first n changes, x[0] to x[n]; every later change is then smoothed
  // in.
  for (size_t i = 1; i <= n; ++i) {
    const double d = x[i] - x[i - 1];
    if (d > 0) gain += d;
    else loss -= d;
  }
  gain /= static_cast<double>(n);
  loss /= static_cast<double>(n);
  const double keep = static_cast<double>(n - 1);
  for (size_t i = n + 1; i < x.size(); ++i) {
    const double d = x[i] - x[i - 1];
    gain = (gain * keep + std::max(d, 0.0)) / static_cast<double>(n);
    loss = (loss * keep + std::max(-d, 0.0)) / static_cast<double>(n);
  }
  // With no losses the ratio is undefined: 100 if anything rose, 50 for a flat series.
  if (loss <= 0) return gain <= 0 ? 50.0 : 100.0;
  return 100.0 - 100.0 / (1.0 + gain / loss);
}

std::optional<double> rate_of_change(const Series &x, size_t n) {
  if (n == 0 || x.size() < n + 1) return std::nullopt;
  const double base = x[x.size() - 1 - n];
  if (base <= 0) return std::nullopt;
  return x.back() / base - 1.0;
}

Series log_returns(const Series &x) {
  Series out;
  if (x.size() < 2) return out;
  out.reserve(x.size() - 1);
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i] > 0 && x[i - 1] > 0) out.push_back(std::log(x[i] / x[i - 1]));
  return out;
}

std::optional<double> stdev(const Series &x) {
  if (x.size() < 2) return std::nullopt;
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double ss = 0;
  for (double v : x) ss += (v - mean) * (v - mean);
  return std::sqrt(ss / static_cast<double>(x.size() - 1));
}

std::optional<double> realised_volatility(const Series &closes, size_t n) {
  if (n < 2 || closes.size() < n + 1) return std::nullopt;
  // The last n + 1 closes give n returns; fewer remain when non-positive prices were skipped,
  // hence the check below.
  const Series tail(closes.end() - static_cast<long>(n + 1), closes.end());
  const Series r = log_returns(tail);
  if (r.size() < 2) return std::nullopt;
  const auto s = stdev(r);
  if (!s) return std::nullopt;
  return *s * std::sqrt(kSessionsPerYear);
}

Series rolling_volatility(const Series &closes, size_t n) {
  Series out;
  if (n < 2 || closes.size() < n + 1) return out;
  const Series r = log_returns(closes);
  if (r.size() < n) return out;
  // Running sums of r and r^2 over the window: O(size) for the long histories of the regime tool.
  double s = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    s += r[i];
    s2 += r[i] * r[i];
  }
  const double dn = static_cast<double>(n);
  for (size_t end = n;; ++end) {
    // Sample variance from the running sums, (sum r^2 - (sum r)^2 / n) / (n - 1), clamped at 0
    // because subtracting the two sums can round slightly below zero.
    const double var = std::max(0.0, (s2 - s * s / dn) / (dn - 1));
    out.push_back(std::sqrt(var * kSessionsPerYear));
    // The output holds r.size() - n + 1 values; the break comes before sliding past the last
    // return.
    if (end == r.size()) break;
    s += r[end] - r[end - n];
    s2 += r[end] * r[end] - r[end - n] * r[end - n];
  }
  return out;
}

std::optional<double> percentile_rank(const Series &history, double value) {
  if (history.empty()) return std::nullopt;
  double below = 0, equal = 0;
  for (double v : history) {
    if (v < value) below += 1;
    else if (v == value) equal += 1;
  }
  // History {1, 2, 2, 3} and value 2: one below, two equal, (1 + 1) / 4 * 100 = 50.
  return (below + 0.5 * equal) / static_cast<double>(history.size()) * 100.0;
}

std::optional<double> atr(const Series &high, const Series &low, const Series &close, size_t n) {
  const size_t m = std::min({high.size(), low.size(), close.size()});
  if (n == 0 || m < n + 1) return std::nullopt;
  // Aligned at their ends, like every series here.
  auto at = [](const Series &s, size_t m_, size_t i) { return s[s.size() - m_ + i]; };
  auto tr = [&](size_t i) {
    const double h = at(high, m, i), l = at(low, m, i), pc = at(close, m, i - 1);
    return std::max({h - l, std::abs(h - pc), std::abs(l - pc)});
  };
  double a = 0;
  for (size_t i = 1; i <= n; ++i) a += tr(i);
  a /= static_cast<double>(n);
  for (size_t i = n + 1; i < m; ++i) a = (a * static_cast<double>(n - 1) + tr(i)) / static_cast<double>(n);
  return a;
}

std::optional<Drawdown> drawdown(const Series &x) {
  if (x.empty()) return std::nullopt;
  Drawdown d;
  double peak = x[0];
  size_t peak_at = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] > peak) {
      peak = x[i];
      peak_at = i;
    }
    // A non-positive peak gives no fraction, so it counts as no fall.
    const double fall = peak > 0 ? 1.0 - x[i] / peak : 0.0;
    if (fall > d.max) {
      d.max = fall;
      d.peak = peak_at;
      d.trough = i;
    }
    if (i + 1 == x.size()) d.current = fall;
  }
  return d;
}

std::optional<double> relative_strength(const Series &asset, const Series &benchmark, size_t n) {
  const auto a = rate_of_change(asset, n);
  const auto b = rate_of_change(benchmark, n);
  if (!a || !b || 1.0 + *b <= 0) return std::nullopt;
  return (1.0 + *a) / (1.0 + *b);
}

std::optional<double> up_volume_share(const Series &close, const Series &volume, size_t n) {
  const size_t m = std::min(close.size(), volume.size());
  if (n == 0 || m < n + 1) return std::nullopt;
  double up = 0, moved = 0;
  for (size_t back = 0; back < n; ++back) {
    const size_t ic = close.size() - 1 - back, iv = volume.size() - 1 - back;
    // Sessions with an unchanged close add their volume to neither up nor moved; negative volumes
    // count as zero.
    if (close[ic] == close[ic - 1]) continue;
    const double v = std::max(0.0, volume[iv]);
    moved += v;
    if (close[ic] > close[ic - 1]) up += v;
  }
  if (moved <= 0) return std::nullopt;
  return up / moved;
}

std::optional<double> volume_ratio(const Series &volume, size_t recent, size_t base) {
  if (recent == 0 || base < recent || volume.size() < base) return std::nullopt;
  const auto r = sma(volume, recent);
  const auto b = sma(volume, base);
  if (!r || !b || *b <= 0) return std::nullopt;
  return *r / *b;
}

std::optional<double> volatility_scaled_momentum(const Series &closes, double sigma) {
  // At least 50 closes also guarantee that the index size - 21 exists and that the sma below has a
  // value.
  if (closes.size() < 50 || sigma <= 0 || closes[closes.size() - 21] <= 0) return std::nullopt;
  const double ret20 = std::log(closes.back() / closes[closes.size() - 21]);
  const double gap50 = closes.back() / *sma(closes, 50) - 1;
  // With sigma 0.02, a 20-session log return of 0.0894 and a close 5 % above SMA50: 0.0894 /
  // 0.0894 + 0.5 * 0.05 / 0.0632 ≈ 1.0 + 0.40 = 1.40.
  return ret20 / (sigma * std::sqrt(20.0)) + 0.5 * gap50 / (sigma * std::sqrt(10.0));
}

} // namespace orv::quant
