/*
 * Computes a stock prediction from a daily price history in one pass. Indicator figures come from
 * the indicator library, and five weighted components turn them into scores in units of the
 * stock's own volatility. Their weighted mean sets the bias, the confidence and the expected
 * change. Key factors, risks and a Markdown outlook are then written from the same figures, and
 * the small helpers format the percents, money and lists they quote. The outlook table reads the
 * components by position, so the order of the `add` calls must not change.
 */
#include "quant/predictor.hpp"

#include "quant/text.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>

namespace orv::quant {

namespace {

// Signed percent of a fraction: +2.4%.
std::string spct(double fraction, int decimals = 1) { return format("%+.*f%%", decimals, fraction * 100); }
// Unsigned percent and two-decimal dollars; the callers pass magnitudes to `pct` and put the
// direction into words themselves.
std::string pct(double fraction, int decimals = 1) { return format("%.*f%%", decimals, fraction * 100); }
std::string money(double v) { return format("$%.2f", v); }
// Clips every component score to [-1, 1], so a single extreme indicator cannot outweigh the rest.
double clamp1(double v) { return std::clamp(v, -1.0, 1.0); }
// Zero maps to 0, so a score of exactly zero has no side and no component can agree with it.
int side(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Bands are checked from the top: 70 and above is overbought, 55 to 70 positive, 45 to 55
// (exclusive) neutral, 30 to 45 negative, and 30 or below oversold; for example 50 reads as
// neutral.
const char *rsi_reading(double r) {
  if (r >= 70) return "overbought";
  if (r >= 55) return "positive momentum";
  if (r > 45) return "neutral momentum";
  if (r > 30) return "negative momentum";
  return "oversold";
}

// Puts `last_sep` only before the final part and ", " everywhere else: {"a", "b", "c"} gives "a, b
// and c", a single part is returned as it is, and an empty list gives an empty string.
std::string join(const std::vector<std::string> &parts, const char *last_sep = " and ") {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += i + 1 == parts.size() ? last_sep : ", ";
    out += parts[i];
  }
  return out;
}

} // namespace

// Lowercases a copy and needs an exact match, so "LONG" parses but " long" with a space does not.
std::optional<Horizon> parse_horizon(std::string_view text) {
  std::string t(text);
  for (char &ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (t == "short") return Horizon::Short;
  if (t == "medium") return Horizon::Medium;
  if (t == "long") return Horizon::Long;
  return std::nullopt;
}

// Medium shares the fallback return, so any value not listed in the switch also reads "medium".
const char *horizon_name(Horizon h) {
  switch (h) {
  case Horizon::Short: return "short";
  case Horizon::Long: return "long";
  case Horizon::Medium: break;
  }
  return "medium";
}

// Fields in declaration order: fast, slow, roc, slope_span, sessions. Short uses 10/20-day
// averages, a 5-session rate of change, a 5-value slope and a 5-session horizon; Long uses 50/200,
// 60, 20 and 60.
HorizonSettings horizon_settings(Horizon h) {
  switch (h) {
  case Horizon::Short: return {10, 20, 5, 5, 5};
  case Horizon::Long: return {50, 200, 60, 20, 60};
  case Horizon::Medium: break;
  }
  return {20, 50, 20, 10, 20};
}

// Every figure stays empty when the history is too short for it; an empty history leaves the price
// at 0, no score, Neutral bias and Low confidence.
Prediction predict(std::string_view symbol, const PriceHistory &history, Horizon horizon) {
  Prediction p;
  p.symbol = std::string(symbol);
  p.horizon = horizon;
  p.settings = horizon_settings(horizon);
  const HorizonSettings &st = p.settings;
  const Series &c = history.close;
  p.sessions = c.size();
  if (!history.day.empty()) p.as_of_day = history.day.back();
  if (!c.empty()) p.price = c.back();

  // Figures.
  p.sma_fast = sma(c, st.fast);
  p.sma_slow = sma(c, st.slow);
  p.sma50 = sma(c, 50);
  p.sma200 = sma(c, 200);
  p.slope = sma_slope(c, st.fast, st.slope_span);
  // The crossover age is only sought when the slow average exists, and only within the last 20
  // steps.
  if (p.sma_slow) p.cross_age = steps_since_cross(sma_series(c, st.fast), sma_series(c, st.slow), 20);
  p.roc = rate_of_change(c, st.roc);
  p.rsi14 = rsi(c, 14);
  const Series returns = log_returns(c);
  // Daily sigma is the standard deviation of the last 60 log returns, or of all of them when there
  // are fewer; it needs at least 20.
  if (returns.size() >= 20) {
    const size_t m = std::min<size_t>(60, returns.size());
    p.daily_sigma = stdev(Series(returns.end() - static_cast<long>(m), returns.end()));
  }
  p.volatility20 = realised_volatility(c, 20);
  const Series rolling = rolling_volatility(c, 20);
  // The current 20-day volatility is ranked among the last 252 rolling values, or all of them when
  // fewer; it needs at least 60.
  if (rolling.size() >= 60) {
    const size_t m = std::min<size_t>(252, rolling.size());
    p.volatility_percentile = percentile_rank(Series(rolling.end() - static_cast<long>(m), rolling.end()), rolling.back());
    p.volatility_history = m;
  }
  p.atr14 = atr(history.high, history.low, c, 14);
  if (!c.empty()) {
    // Drawdowns are measured over the last year of closes (up to 252).
    const size_t m = std::min<size_t>(252, c.size());
    if (const auto dd = drawdown(Series(c.end() - static_cast<long>(m), c.end()))) {
      p.max_drawdown = dd->max;
      p.current_drawdown = dd->current;
      p.drawdown_sessions = m;
    }
  }
  p.up_volume = up_volume_share(c, history.volume, 20);
  p.volume_ratio = volume_ratio(history.volume, 5, 50);

  // Component scores, each in units of the stock's own volatility and clamped to [-1, 1].
  // Scores are in units of the daily volatility: none without it (too short, or prices that never moved).
  const double sigma = p.daily_sigma.value_or(0.0);
  // Covers both a missing sigma and a sigma of zero, so no score is ever divided by zero.
  const bool has_sigma = sigma > 0;
  auto add = [&p](const char *key, std::string label, double weight, std::optional<double> score) {
    p.components.push_back({key, std::move(label), weight, score});
  };
  // The crossover gap is scaled by sigma·√fast. Example: fast 20 and sigma 0.015 give a divisor of
  // about 0.067, so a 3 % gap scores about +0.45.
  const double f = static_cast<double>(st.fast);
  add("crossover", format("%zu-day vs %zu-day average", st.fast, st.slow), 0.25,
      p.sma_fast && p.sma_slow && has_sigma ? std::optional(clamp1((*p.sma_fast / *p.sma_slow - 1) / (sigma * std::sqrt(f))))
                                         : std::nullopt);
  // The slope is a fraction per session; multiplying it by √fast and dividing by sigma puts it on
  // the same volatility scale as the crossover.
  add("slope", format("%zu-day average slope", st.fast), 0.20,
      p.slope && has_sigma ? std::optional(clamp1(*p.slope * std::sqrt(f) / sigma)) : std::nullopt);
  // Uses the log of 1 + roc, which needs 1 + roc > 0, and divides by sigma·√roc; for example a +5
  // % change over 20 sessions at sigma 0.02 scores about 0.55.
  add("roc", format("Rate of change (%zu sessions)", st.roc), 0.25,
      p.roc && has_sigma && 1 + *p.roc > 0
          ? std::optional(clamp1(std::log(1 + *p.roc) / (sigma * std::sqrt(static_cast<double>(st.roc)))))
          : std::nullopt);
  // RSI needs no sigma: 70 maps to +1 and 30 to -1, and values beyond those clip.
  add("rsi", "RSI (14)", 0.15, p.rsi14 ? std::optional(clamp1((*p.rsi14 - 50) / 20)) : std::nullopt);
  // A 75 % up-day share maps to +1, 25 % to -1 and 50 % to 0.
  add("volume", "Up-day volume share (20 sessions)", 0.15,
      p.up_volume ? std::optional(clamp1((*p.up_volume - 0.5) * 4)) : std::nullopt);

  // Only available components count, so the score is the weighted mean over those, renormalised by
  // the weight they carry.
  double wsum = 0, weighted = 0;
  for (const auto &comp : p.components)
    if (comp.score) {
      wsum += comp.weight;
      weighted += comp.weight * *comp.score;
    }
  p.coverage = wsum; // the weights add up to 1
  if (wsum > 0) {
    p.score = weighted / wsum;
    const int s = side(*p.score);
    double agree = 0;
    for (const auto &comp : p.components)
      if (comp.score && std::abs(*comp.score) >= 0.05 && side(*comp.score) == s) agree += comp.weight;
    p.agreement = s ? agree / wsum : 0.0;
    // Scores strictly between -0.2 and +0.2 leave the default "Neutral".
    if (*p.score >= 0.2) p.bias = "Bullish";
    else if (*p.score <= -0.2) p.bias = "Bearish";
    const double size = std::abs(*p.score);
    const bool calm = !p.volatility_percentile || *p.volatility_percentile < 90;
    // A volatility percentile of 90 or more blocks High confidence; a missing percentile counts as
    // calm.
    if (size >= 0.5 && p.agreement >= 0.75 && p.coverage >= 0.85 && calm) p.confidence = "High";
    else if (size >= 0.2 && p.agreement >= 0.6 && p.coverage >= 0.5) p.confidence = "Medium";
    if (has_sigma) {
      // Example: score 0.5, sigma 0.02 and 20 sessions give 100 · 0.10 · 2 · 0.5 · 0.02 · √20 ≈
      // 0.894, stored as 0.89 %.
      const double e = 100 * kInformationCoefficient * 2 * *p.score * sigma * std::sqrt(static_cast<double>(st.sessions));
      p.expected_change_percent = std::round(e * 100) / 100;
    }
  }

  // What the history was too short for.
  auto need = [&p](bool ok, const std::string &what) {
    if (!ok) p.missing.push_back(what);
  };
  need(p.sma_slow.has_value(), format("the %zu-day average", st.slow));
  need(p.slope.has_value(), format("the slope of the %zu-day average", st.fast));
  need(p.roc.has_value(), format("the %zu-session rate of change", st.roc));
  need(p.rsi14.has_value(), "RSI (14)");
  need(p.daily_sigma.has_value(), "volatility (20 returns)");
  need(p.atr14.has_value(), "ATR (14)");
  need(p.volatility_percentile.has_value(), "the volatility percentile (60 sessions of 20-day volatility)");

  // Key factors.
  if (p.sma_fast && p.sma_slow) {
    const double gap = *p.sma_fast / *p.sma_slow - 1;
    std::string t = format("%zu-day average %s is %s %s the %zu-day average %s", st.fast, money(*p.sma_fast).c_str(),
                           pct(std::abs(gap)).c_str(), gap >= 0 ? "above" : "below", st.slow,
                           money(*p.sma_slow).c_str());
    // The crossover clause is added only when a cross was found within the last 20 steps.
    if (p.cross_age)
      t += format(", having crossed %s it %zu session%s ago", gap >= 0 ? "above" : "below", *p.cross_age,
                  *p.cross_age == 1 ? "" : "s");
    p.key_factors.push_back(t);
  }
  if (p.slope)
    p.key_factors.push_back(format("%zu-day average %s %s per session over the last %zu sessions", st.fast,
                                   *p.slope >= 0 ? "rising" : "falling", pct(std::abs(*p.slope), 2).c_str(),
                                   st.slope_span));
  if (p.roc) p.key_factors.push_back(format("%zu-session rate of change %s", st.roc, spct(*p.roc).c_str()));
  if (p.rsi14) p.key_factors.push_back(format("RSI (14) at %.1f: %s", *p.rsi14, rsi_reading(*p.rsi14)));
  if (p.up_volume) {
    std::string t = format("%.0f%% of the last 20 sessions' volume traded on up days", *p.up_volume * 100);
    if (p.volume_ratio) t += format("; recent volume %.2f× its 50-session average", *p.volume_ratio);
    p.key_factors.push_back(t);
  }
  // On the long horizon the slow average is already the 200-day one, which the crossover factor
  // quotes.
  if (p.sma200 && horizon != Horizon::Long) {
    const double gap = p.price / *p.sma200 - 1;
    p.key_factors.push_back(format("Price %s %s the 200-day average %s", pct(std::abs(gap)).c_str(),
                                   gap >= 0 ? "above" : "below", money(*p.sma200).c_str()));
  }
  if (p.volatility20) {
    std::string t = format("Annualised 20-day volatility %s", pct(*p.volatility20).c_str());
    if (p.volatility_percentile)
      t += format(" (%s percentile of the past %zu sessions)", ordinal(*p.volatility_percentile).c_str(),
                  p.volatility_history);
    if (p.atr14) t += format("; ATR (14) %s, %s of the price", money(*p.atr14).c_str(), pct(*p.atr14 / p.price).c_str());
    p.key_factors.push_back(t);
  }
  // Guarantees at least one key factor, even for an empty history.
  if (p.key_factors.empty())
    p.key_factors.push_back(format("Only %zu session%s of price history: too short for any indicator", p.sessions,
                                   p.sessions == 1 ? "" : "s"));

  // Risks.
  if (p.rsi14 && *p.rsi14 >= 70)
    p.risks.push_back(format("RSI (14) at %.1f is overbought: a pullback would not be unusual", *p.rsi14));
  if (p.rsi14 && *p.rsi14 <= 30)
    p.risks.push_back(format("RSI (14) at %.1f is oversold: a rebound would not be unusual", *p.rsi14));
  if (p.volatility_percentile && *p.volatility_percentile >= 80 && p.volatility20)
    p.risks.push_back(format("Volatility is elevated: 20-day volatility %s is at the %s percentile of the past %zu sessions",
                             pct(*p.volatility20).c_str(), ordinal(*p.volatility_percentile).c_str(),
                             p.volatility_history));
  if (p.current_drawdown && *p.current_drawdown >= 0.10)
    p.risks.push_back(format("Trading %s below its high of the past %zu sessions (largest drawdown in that span %s)",
                             pct(*p.current_drawdown).c_str(), p.drawdown_sessions, pct(*p.max_drawdown).c_str()));
  // The mixed-signals risk needs a directional bias held by less than 60 % of the available
  // weight, and names each component of size at least 0.05 on the other side.
  if (p.score && p.bias != "Neutral" && p.agreement < 0.6) {
    std::vector<std::string> against;
    for (const auto &comp : p.components)
      if (comp.score && std::abs(*comp.score) >= 0.05 && side(*comp.score) != side(*p.score)) against.push_back(comp.label);
    if (!against.empty())
      p.risks.push_back("Mixed signals: " + join(against) + (against.size() == 1 ? " points" : " point") +
                        " the other way");
  }
  if (p.score && p.bias == "Neutral")
    p.risks.push_back(format("No clear direction: the composite score %+.2f lies within ±0.20", *p.score));
  if (p.volume_ratio && *p.volume_ratio < 0.7)
    p.risks.push_back(format("Thin participation: recent volume is %.2f× its 50-session average", *p.volume_ratio));
  // Tells apart a missing volume score when there are enough sessions: the risk is written only
  // when the last 20 volumes sum to nothing.
  if (!p.up_volume && p.sessions > 20 && history.volume.size() >= 20) {
    double traded = 0;
    // Negative volumes count as zero in this sum.
    for (size_t i = history.volume.size() - 20; i < history.volume.size(); ++i) traded += std::max(0.0, history.volume[i]);
    if (traded <= 0) p.risks.push_back("No volume in the data for the last 20 sessions: the volume check was left out");
  }
  if (!p.missing.empty())
    p.risks.push_back(format("Only %zu session%s of history, too few for ", p.sessions, p.sessions == 1 ? "" : "s") +
                      join(p.missing));
  // A sigma that exists but is zero means flat prices. The session count quoted matches the return
  // window, which holds at most 60 returns and one fewer than the sessions.
  if (p.daily_sigma && *p.daily_sigma <= 0)
    p.risks.push_back(format("Prices did not move over the last %zu sessions: trend and momentum cannot be scored "
                             "against a volatility of zero",
                             std::min<size_t>(60, p.sessions - 1)));
  // The range widens with the square root of the horizon: sigma 0.02 over 20 sessions gives ±8.9
  // %.
  if (has_sigma) {
    std::string t = format("One-standard-deviation range over %zu sessions: ±%s", st.sessions,
                           pct(sigma * std::sqrt(static_cast<double>(st.sessions))).c_str());
    if (p.atr14) t += format(" (a one-ATR move is %s)", money(*p.atr14).c_str());
    p.risks.push_back(t);
  }

  // Outlook.
  std::string md = format("### %s: %s-term outlook (%zu sessions)\n\n", p.symbol.c_str(), horizon_name(horizon), st.sessions);
  // Counts the components that got a score, for the "n of m indicators" sentence.
  size_t available = 0;
  for (const auto &comp : p.components) available += comp.score.has_value();
  if (p.score)
    md += format("**%s** bias with **%s** confidence. The composite score is **%+.2f** on a scale from -1 to +1 "
                 "(%zu of %zu indicators available, %.0f%% of their weight on the score's side).\n\n",
                 p.bias.c_str(), p.confidence.c_str(), *p.score, available, p.components.size(), p.agreement * 100);
  else
    md += format("**Neutral** with **Low** confidence: %zu session%s of history are too few to score any indicator.\n\n",
                 p.sessions, p.sessions == 1 ? "" : "s");
  // Each "needs" figure is the minimum history for that row: fast + slope_span - 1 sessions for
  // the slope, roc + 1 for the rate of change, and 15 for RSI and ATR.
  auto na = [](size_t needed) { return format("n/a (needs %zu sessions)", needed); };
  auto score_cell = [](const std::optional<double> &s) { return s ? format("%+.2f", *s) : std::string(); };
  md += "| Indicator | Value | Score |\n|---|---|---|\n";
  md += "| Price | " + (p.sessions ? money(p.price) : std::string("n/a")) + " | |\n";
  // Rows 0 to 4 assume the components were added as crossover, slope, roc, rsi and volume.
  md += "| " + p.components[0].label + " | " +
        (p.sma_fast && p.sma_slow ? money(*p.sma_fast) + " / " + money(*p.sma_slow) + " (" +
                                        spct(*p.sma_fast / *p.sma_slow - 1) + ")"
                                  : na(st.slow)) +
        " | " + score_cell(p.components[0].score) + " |\n";
  md += "| " + p.components[1].label + " | " +
        (p.slope ? spct(*p.slope, 2) + " per session" : na(st.fast + st.slope_span - 1)) + " | " +
        score_cell(p.components[1].score) + " |\n";
  md += "| " + p.components[2].label + " | " + (p.roc ? spct(*p.roc) : na(st.roc + 1)) + " | " +
        score_cell(p.components[2].score) + " |\n";
  md += "| " + p.components[3].label + " | " + (p.rsi14 ? format("%.1f", *p.rsi14) : na(15)) + " | " +
        score_cell(p.components[3].score) + " |\n";
  // With more than 20 sessions, a missing share is put down to absent volume rather than short
  // history.
  md += "| " + p.components[4].label + " | " +
        (p.up_volume ? format("%.0f%%", *p.up_volume * 100) : std::string(p.sessions > 20 ? "n/a (no volume)" : na(21))) +
        " | " + score_cell(p.components[4].score) + " |\n";
  md += "| Volatility (20-day, annualised) | " +
        (p.volatility20 ? pct(*p.volatility20) + (p.volatility_percentile
                                                      ? " (" + ordinal(*p.volatility_percentile) + " percentile)"
                                                      : std::string())
                        : na(21)) +
        " | |\n";
  md += "| ATR (14) | " + (p.atr14 ? money(*p.atr14) + " (" + pct(*p.atr14 / p.price) + ")" : na(15)) + " | |\n";
  md += "| Drawdown from the high | " +
        (p.current_drawdown ? pct(*p.current_drawdown) + format(" (past %zu sessions)", p.drawdown_sessions) : std::string("n/a")) +
        " | |\n";
  md += "| **Composite** | | **" + (p.score ? format("%+.2f", *p.score) : std::string("n/a")) + "** |\n\n";
  // The expected-change sentence needs both the rounded figure and a non-zero sigma; otherwise the
  // short-history sentence is written.
  if (p.expected_change_percent && has_sigma)
    md += format("Expected change over %zu sessions: **%+.2f%%**, the score's share of a one-standard-deviation move "
                 "(±%s) at an information coefficient of %.2f.\n\n",
                 st.sessions, *p.expected_change_percent, pct(sigma * std::sqrt(static_cast<double>(st.sessions))).c_str(),
                 kInformationCoefficient);
  else
    md += "No expected change: the history is too short to measure volatility.\n\n";
  // Restates the thresholds used in the confidence rule above; the two must be changed together.
  md += "Confidence is High when the score is at least 0.50 in size, at least 75% of the available weight agrees, "
        "85% of the weight is available and volatility is below its 90th percentile; Medium from 0.20 with 60% "
        "agreement; Low otherwise.";
  p.outlook = std::move(md);
  return p;
}

} // namespace orv::quant
