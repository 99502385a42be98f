/*
 * Classifies a market regime (bull, bear, sideways or high volatility) from up to four trend votes
 * and volatility tests, with a confidence from 30 to 95. `lookback_z` gives the lookback return in
 * units of its expected spread. `replay_regimes` rebuilds the evidence for each past session from
 * prefix sums, classifies it with `classify_regime`, and sums up the forward returns that followed
 * one chosen regime.
 */
#include "quant/regime.hpp"

#include <algorithm>
#include <cmath>

namespace orv::quant {

namespace {
int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
// Strictly above `up` votes +1, strictly below `down` votes -1, and anything between, bounds
// included, abstains.
int band_vote(double v, double up, double down) { return v > up ? 1 : v < down ? -1 : 0; }
} // namespace

const char *regime_name(Regime r) {
  switch (r) {
  case Regime::Bull: return "Bull";
  case Regime::Bear: return "Bear";
  case Regime::HighVolatility: return "High Volatility";
  case Regime::Sideways: break;
  }
  return "Sideways";
}

// Each vote is set only when its evidence exists, and a vote of exactly 0 counts as missing in the
// loop below.
RegimeCall classify_regime(const RegimeEvidence &e) {
  RegimeCall c;
  if (e.sma200) c.price_vs_200 = sign(e.price - *e.sma200);
  if (e.sma50 && e.sma200) c.sma50_vs_200 = sign(*e.sma50 - *e.sma200);
  if (e.breadth) c.breadth_vote = band_vote(*e.breadth, kBreadthBull, kBreadthBear);
  if (e.lookback_z) c.lookback_vote = band_vote(*e.lookback_z, kLookbackVote, -kLookbackVote);
  int sum = 0;
  for (const auto &v : {c.price_vs_200, c.sma50_vs_200, c.breadth_vote, c.lookback_vote})
    if (v) {
      sum += *v;
      ++c.votes;
    }
  // Mean of the cast votes: three +1 and one -1 give 2/4 = 0.5, enough for Bull.
  c.trend_score = c.votes ? static_cast<double>(sum) / c.votes : 0.0;

  // Either volatility test overrides the trend: the regime is then High Volatility whatever the
  // votes say.
  c.volatility_by_level = e.volatility > kHighVolatility;
  c.volatility_by_percentile = e.volatility_percentile && *e.volatility_percentile >= kHighVolatilityPercentile &&
                               e.volatility >= kHighVolatilityPercentileFloor;
  // Without a positive 200-day average the distance is 0, which gives Sideways a confidence of 50.
  const double dist = e.sma200 && *e.sma200 > 0 ? e.price / *e.sma200 - 1 : 0.0;

  double confidence;
  if (c.volatility_by_level || c.volatility_by_percentile) {
    c.regime = Regime::HighVolatility;
    // Each excess is scaled to points and the larger one counts, capped at 35: being 0.1 over the
    // level adds 15, giving 75.
    const double by_level = c.volatility_by_level ? (e.volatility - kHighVolatility) * 150 : 0.0;
    const double by_rank = c.volatility_by_percentile ? (*e.volatility_percentile - kHighVolatilityPercentile) * 3.5 : 0.0;
    confidence = 60 + std::min(35.0, std::max(by_level, by_rank));
  } else {
    if (c.votes && c.trend_score >= 0.5) c.regime = Regime::Bull;
    else if (c.votes && c.trend_score <= -0.5) c.regime = Regime::Bear;
    else c.regime = Regime::Sideways;
    // The moving-average part, as the dashboard has always worked it out.
    if (c.regime == Regime::Bull) confidence = 55 + std::clamp(dist * 400, 0.0, 40.0);
    else if (c.regime == Regime::Bear) confidence = 55 + std::clamp(-dist * 400, 0.0, 40.0);
    else confidence = e.sma200 ? 50 + std::min(30.0, (0.05 - std::min(0.05, std::abs(dist))) * 600) : 50;
    // The further votes: 5 points for each that agrees, 5 off for each that does not.
    const int want = c.regime == Regime::Bull ? 1 : c.regime == Regime::Bear ? -1 : 0;
    // These two votes move the confidence; in Sideways, where want is 0, any cast vote of ±1
    // disagrees and costs 5.
    for (const auto &v : {c.breadth_vote, c.lookback_vote})
      if (v) confidence += *v == want ? 5 : -5;
  }
  // Missing moving-average votes (a short history): 10 points off for each.
  if (!c.price_vs_200) confidence -= 10;
  // Missing moving-average votes cost 10 each, even in High Volatility.
  if (!c.sma50_vs_200) confidence -= 10;
  // Rounded after clamping, so the result is a whole number from 30 to 95.
  c.confidence = std::round(std::clamp(confidence, 30.0, 95.0));
  return c;
}

std::optional<double> lookback_z(const Series &closes, size_t lookback) {
  // Needs lookback + 1 closes and at least 21, i.e. 20 returns.
  if (lookback == 0 || closes.size() < lookback + 1 || closes.size() < 21) return std::nullopt;
  const Series all = log_returns(closes);
  if (all.size() + 1 != closes.size()) return std::nullopt; // a non-positive price
  const size_t m = std::min<size_t>(252, all.size());
  const auto sigma = stdev(Series(all.end() - static_cast<long>(m), all.end()));
  // Base is the close `lookback` sessions before the last. Sigma comes from up to 252 daily
  // returns, scaled by √lookback.
  const double base = closes[closes.size() - 1 - lookback];
  if (!sigma || *sigma <= 0) return std::nullopt;
  return std::log(closes.back() / base) / (*sigma * std::sqrt(static_cast<double>(lookback)));
}

RegimeHistory replay_regimes(const Series &closes, size_t lookback, Regime forward_for, size_t max_sessions) {
  RegimeHistory h;
  const size_t n = closes.size();
  const size_t vol_window = 20, year = 252;
  // First session with a 200-day average, a year of 20-day volatilities and the lookback.
  const size_t first_full = std::max({size_t{199}, vol_window + year - 1, lookback});
  if (n <= first_full || lookback == 0) return h;
  for (double c : closes)
    if (c <= 0) return h;
  std::vector<double> prefix(n + 1, 0.0);
  // prefix[i] is the sum of the first i closes, so any window mean costs one subtraction.
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + closes[i];
  std::vector<double> r(n, 0.0), rs(n + 1, 0.0), rs2(n + 1, 0.0); // r[i]: return into session i
  // r[0] stays 0 and is never inside a window, because sd always ends its windows at index 1 or
  // later.
  for (size_t i = 1; i < n; ++i) r[i] = std::log(closes[i] / closes[i - 1]);
  for (size_t i = 0; i < n; ++i) {
    rs[i + 1] = rs[i] + r[i];
    rs2[i + 1] = rs2[i] + r[i] * r[i];
  }
  // Sample standard deviation of the returns into sessions (end - m, end].
  auto sd = [&](size_t end, size_t m) {
    const double s = rs[end + 1] - rs[end + 1 - m], s2 = rs2[end + 1] - rs2[end + 1 - m];
    const double dm = static_cast<double>(m);
    // Clamped at zero, since rounding in the differences of sums can make the variance slightly
    // negative.
    return std::sqrt(std::max(0.0, (s2 - s * s / dm) / (dm - 1)));
  };
  auto vol20 = [&](size_t t) { return sd(t, vol_window) * std::sqrt(kSessionsPerYear); };
  // Only the last `max_sessions` sessions are classified; earlier entries stay Sideways and are
  // never read.
  const size_t start = std::max(first_full, n > max_sessions ? n - max_sessions : size_t{0});
  std::vector<Regime> regimes(n, Regime::Sideways);
  for (size_t t = start; t < n; ++t) {
    RegimeEvidence e;
    e.price = closes[t];
    e.sma50 = (prefix[t + 1] - prefix[t + 1 - 50]) / 50.0;
    e.sma200 = (prefix[t + 1] - prefix[t + 1 - 200]) / 200.0;
    e.volatility = vol20(t);
    Series past;
    past.reserve(year);
    // Recomputes 252 volatilities per session from the prefix sums, so each costs constant time.
    for (size_t k = t + 1 - year; k <= t; ++k) past.push_back(vol20(k));
    e.volatility_percentile = percentile_rank(past, e.volatility);
    // Uses up to a year of returns for sigma, mirroring `lookback_z`; with sigma 0 the lookback
    // vote is left out.
    const size_t m = std::min<size_t>(year, t);
    const double sigma = sd(t, m);
    if (sigma > 0) e.lookback_z = std::log(closes[t] / closes[t - lookback]) / (sigma * std::sqrt(static_cast<double>(lookback)));
    regimes[t] = classify_regime(e).regime;
    ++h.sessions;
    // Counts by the enum's integer value, so the array's order follows the enum's.
    ++h.in_regime[static_cast<int>(regimes[t])];
  }
  std::vector<double> forward;
  // Each forward return covers the `lookback` sessions after t, so the last `lookback` sessions
  // have none.
  for (size_t t = start; t + lookback < n; ++t)
    if (regimes[t] == forward_for) forward.push_back(closes[t + lookback] / closes[t] - 1);
  h.forward_count = forward.size();
  if (!forward.empty()) {
    double sum = 0, positive = 0;
    for (double f : forward) {
      sum += f;
      if (f > 0) positive += 1;
    }
    h.forward_mean = sum / static_cast<double>(forward.size());
    h.forward_positive = positive / static_cast<double>(forward.size());
    std::sort(forward.begin(), forward.end());
    const size_t mid = forward.size() / 2;
    // Median of the sorted forward returns: the middle value, or the mean of the two middle values
    // when the count is even.
    h.forward_median = forward.size() % 2 ? forward[mid] : (forward[mid - 1] + forward[mid]) / 2;
  }
  return h;
}

} // namespace orv::quant
