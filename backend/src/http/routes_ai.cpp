// Analyses computed from the market data: the stock predictor and the stored signal lookup, news
// sentiment, the market regime and sector rotation. Handlers read and check the request, gather
// the price series, call the quantitative module (src/quant) and shape its result.
//
// Errors on these paths carry `error` as an object with `code` and `message` (the analysis pages
// read `error.message`), and `code` at the top level as everywhere else.
#include "http/ai_requests.hpp"
#include "http/app.hpp"
#include "quant/indicators.hpp"
#include "quant/predictor.hpp"
#include "quant/regime.hpp"
#include "quant/rotation.hpp"
#include "quant/sentiment.hpp"
#include "quant/text.hpp"
#include "store/analyses.hpp"
#include "util/csv.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

using quant::format;
using quant::grouped;
using quant::ordinal;

// Scales to the given number of decimals and rounds half away from zero: round_to(1.23456, 2)
// rounds 123.456 to 123 and returns 1.23.
double round_to(double v, int decimals) {
  const double k = std::pow(10.0, decimals);
  return std::round(v * k) / k;
}
// Optional numbers become JSON null rather than being dropped, so clients always see the key.
json opt(const std::optional<double> &v, int decimals) { return v ? json(round_to(*v, decimals)) : json(nullptr); }
// Fractions become percents before rounding: 0.01234 with the default of 2 decimals gives 1.23.
json opt_pct(const std::optional<double> &v, int decimals = 2) {
  return v ? json(round_to(*v * 100, decimals)) : json(nullptr);
}

// The analysis pages' error shape: error is an object with code and message, and code is repeated
// at the top level. Retry-After is sent only for a positive wait, as set by too_many_requests.
void send_ai_error(httplib::Response &res, const ApiError &e) {
  if (e.retry_after_s() > 0) res.set_header("Retry-After", std::to_string(e.retry_after_s()));
  send_json(res,
            {{"success", false}, {"error", {{"code", e.code()}, {"message", e.what()}}}, {"code", e.code()}},
            e.status());
}

// Every analysis route requires a signed-in user and refreshes imported data before the handler
// runs, so cache keys reflect the latest imports. Only ApiError is turned into the analysis error
// shape here; other exceptions are not caught at this level.
void ai_route(AppCore &app, const std::string &method, const std::string &pattern, AppCore::Handler h) {
  app.route(method, pattern, Access::User, [&app, h = std::move(h)](RequestCtx &c) {
    try {
      app.sync_imports();
      h(c);
    } catch (const ApiError &e) {
      send_ai_error(c.res, e);
    }
  });
}

// Used when the data an analysis needs is missing, which is a 503 rather than a 400 because the
// request itself is valid.
ApiError unavailable(const std::string &m) { return ApiError(503, "unavailable", m); }

// The symbol in the path (the rest of the path, slashes included): unknown and malformed ones
// (lower case is accepted) are not found.
std::shared_ptr<const Instrument> path_instrument(AppCore &app, const httplib::Request &req) {
  // Group 1 of the route pattern (.+), so the symbol can contain slashes; trimmed and upper-cased
  // before the check. Only the first 16 characters are echoed in the 404 message.
  const std::string raw = req.matches[1];
  const std::string symbol = to_upper(trim(raw));
  auto in = valid_symbol(symbol) ? app.market->instrument(symbol) : nullptr;
  if (!in) throw not_found("Unknown symbol '" + symbol.substr(0, 16) + "'.");
  return in;
}

// Bounded by the configured body limit; parse_json_body decides what happens for a body that is
// too large or not JSON.
json json_body(AppCore &app, const httplib::Request &req) { return parse_json_body(req, app.config.json_body_limit); }

// Turns a list of bars into parallel columns; every column gets one entry per bar, so index i
// refers to the same day in all of them.
quant::PriceHistory history_of(const std::vector<Bar> &bars) {
  quant::PriceHistory h;
  for (const Bar &b : bars) {
    h.day.push_back(b.day);
    h.open.push_back(b.o);
    h.high.push_back(b.h);
    h.low.push_back(b.l);
    h.close.push_back(b.c);
    h.volume.push_back(b.v);
  }
  return h;
}

// One imported bar is enough for the whole series to be labelled "imported"; only an all-simulated
// series, or an empty one, is "simulated".
const char *provider_of(const std::vector<Bar> &bars) {
  for (const Bar &b : bars)
    if (b.imported) return "imported";
  return "simulated";
}

// An answer made once per market minute and input: `made` tells whether this request made it.
std::shared_ptr<const std::string> once_per_minute(AppCore &app, const std::string &key,
                                                   const std::function<std::string()> &make, bool &made) {
  // Reset first because app.cached runs the lambda only when no answer exists for this key in the
  // current cache minute; otherwise made stays false and the stored text is reused.
  made = false;
  return app.cached(key, [&] {
    // Set before make() runs, so it is already true if make() throws.
    made = true;
    return make();
  });
}

// The shared answer of the analysis tools: {success, data, cached, generatedAt}. The cached text
// is the data and the time; `cached` says whether an earlier request of this minute made it.
void send_tool_answer(httplib::Response &res, const std::string &stored, bool made) {
  // stored is {"data":...,"generatedAt":"..."}; splice the flags in front of its members.
  send_text_json(res, std::string("{\"success\":true,\"cached\":") + (made ? "false" : "true") + "," + stored.substr(1));
}

// ------------------------------------------------------------------------------------------
// Stock predictor

json signal_json(const quant::Prediction &p, const Instrument &in, const char *provider, int64_t now) {
  // Each component's score is rounded to 3 decimals or null, while its weight is passed through
  // unrounded.
  json components = json::array();
  for (const auto &c : p.components)
    components.push_back({{"key", c.key}, {"label", c.label}, {"weight", c.weight}, {"score", opt(c.score, 3)}});
  // The horizon's settings supply the session count and the fast and slow average periods quoted
  // alongside their values.
  const auto &s = p.settings;
  return {{"symbol", p.symbol},
          {"name", in.name},
          {"botId", ai::kBotId},
          {"timeframe", quant::horizon_name(p.horizon)},
          {"horizonDays", s.sessions},
          {"bias", p.bias},
          {"confidence", p.confidence},
          {"score", opt(p.score, 3)},
          {"agreement", round_to(p.agreement, 3)},
          {"coverage", round_to(p.coverage, 3)},
          {"expectedChangePercent", opt(p.expected_change_percent, 2)},
          {"keyFactors", p.key_factors},
          {"risks", p.risks},
          {"outlook", p.outlook},
          {"price", round_to(p.price, 2)},
          {"indicators",
           {{"smaFast", {{"period", s.fast}, {"value", opt(p.sma_fast, 2)}}},
            {"smaSlow", {{"period", s.slow}, {"value", opt(p.sma_slow, 2)}}},
            {"sma50", opt(p.sma50, 2)},
            {"sma200", opt(p.sma200, 2)},
            {"smaFastSlopePercentPerSession", opt_pct(p.slope, 3)},
            {"sessionsSinceCross", p.cross_age ? json(*p.cross_age) : json(nullptr)},
            {"rateOfChangePercent", opt_pct(p.roc)},
            {"rsi14", opt(p.rsi14, 2)},
            {"dailyVolatilityPercent", opt_pct(p.daily_sigma, 3)},
            {"volatility20Percent", opt_pct(p.volatility20)},
            {"volatilityPercentile", opt(p.volatility_percentile, 1)},
            {"atr14", opt(p.atr14, 2)},
            {"atr14Percent", p.atr14 && p.price > 0 ? json(round_to(*p.atr14 / p.price * 100, 2)) : json(nullptr)},
            {"maxDrawdownPercent", opt_pct(p.max_drawdown)},
            {"currentDrawdownPercent", opt_pct(p.current_drawdown)},
            {"upVolumeSharePercent", opt_pct(p.up_volume, 1)},
            {"volumeRatio", opt(p.volume_ratio, 2)}}},
          {"components", components},
          {"missing", p.missing},
          {"sessions", p.sessions},
          {"asOf", date_text(p.as_of_day)},
          {"generatedAt", iso_time(now)},
          {"provider", provider}};
}

// ------------------------------------------------------------------------------------------
// News sentiment

// The price change over the window: the current price against the last close before it began.
std::optional<double> price_change_since(AppCore &app, const Instrument &in, const MarketMoment &at, int64_t since_ms) {
  // Reads daily bars from 14 session days before the current one, enough to find a close before
  // either news window begins.
  const auto bars = app.market->daily_at(in, at.session_day - 14, at);
  // Fewer than two bars leaves no separate base and current price, so no change is reported.
  if (bars.size() < 2) return std::nullopt;
  // Keeps the close of the last bar whose session closed at or before since_ms. For the 24h
  // window, that is the latest close at least one day old.
  std::optional<double> base;
  for (const Bar &b : bars)
    if (Calendar::session_close_ms(b.day) <= since_ms) base = b.c;
  // A base of zero or below is treated as unusable, which also avoids dividing by zero.
  if (!base || *base <= 0) return std::nullopt;
  // A fraction, not a percent: a base of 100 and a last close of 103 give 0.03, which opt_pct
  // later shows as 3.
  return bars.back().c / *base - 1;
}

json sentiment_json(const quant::NewsAnalysis &a, const Instrument &in, const ai::NewsWindowChoice &w,
                    std::optional<double> price_change, int64_t now) {
  json headlines = json::array();
  for (const auto &i : a.items)
    headlines.push_back({{"title", i.headline.title},
                         {"source", i.headline.source},
                         {"url", i.headline.url},
                         {"publishedAt", iso_time(i.headline.published_ms)},
                         {"score", round_to(i.sentiment.compound, 3)},
                         {"weight", round_to(i.weight, 3)}});
  // The aggregate carries counts and spreads across all headlines; only its numeric fields are
  // rounded here.
  const auto &g = a.aggregate;
  return {{"symbol", in.symbol},
          {"name", in.name},
          {"timeframe", w.name},
          {"bias", a.bias},
          {"confidence", a.confidence},
          {"sentiment_score", round_to(g.score, 3)},
          {"sentiment_thesis", a.thesis},
          {"signals", a.signals},
          {"risks", a.risks},
          {"reasoning", a.reasoning},
          {"outlook_summary", a.outlook},
          {"aggregate",
           {{"count", g.count},
            {"mean", round_to(g.mean, 3)},
            {"dispersion", round_to(g.dispersion, 3)},
            {"positive", g.positive},
            {"negative", g.negative},
            {"neutral", g.neutral},
            {"agreement", round_to(g.agreement, 3)}}},
          {"headlines", headlines},
          {"priceChangePercent", opt_pct(price_change)},
          {"generatedAt", iso_time(now)},
          {"provider", "simulated"}};
}

// ------------------------------------------------------------------------------------------
// Market regime

const char *vote_status(const std::optional<int> &v) {
  // An absent vote and a zero vote both read as Neutral; only the sign of the vote matters.
  return !v ? "Neutral" : *v > 0 ? "Bullish" : *v < 0 ? "Bearish" : "Neutral";
}

json regime_analysis(AppCore &app, const ai::IndexChoice &index, const ai::Lookback &lb) {
  // The index is analysed through its fund symbol; a market without that instrument is a 503.
  auto in = app.market->instrument(index.symbol);
  if (!in) throw unavailable(std::string("No prices for the ") + index.name + ".");
  const MarketMoment at = app.moment();
  // Five years to replay the rule over, plus the year of volatility and the 200 sessions it needs.
  const auto bars = app.market->daily_at(*in, at.session_day - 6 * 366 - 120, at);
  // At least two closes are needed; shorter inputs to the indicators below simply give empty
  // optionals.
  if (bars.size() < 2) throw unavailable(std::string("No price history for the ") + index.name + " yet.");
  const quant::PriceHistory history = history_of(bars);
  const quant::Series &closes = history.close;
  const double price = closes.back();

  quant::RegimeEvidence e;
  e.price = price;
  e.sma50 = quant::sma(closes, 50);
  e.sma200 = quant::sma(closes, 200);
  // The level used by the classifier falls back to 0 when there is too little history, while vol20
  // itself stays empty so the indicator text can say so.
  const auto vol20 = quant::realised_volatility(closes, 20);
  e.volatility = vol20.value_or(0);
  const quant::Series rolling = quant::rolling_volatility(closes, 20);
  size_t vol_history = 0;
  // A percentile is only given with 60 or more rolling values. It ranks today's value within the
  // last 252 of them, or all of them if fewer: 300 values use the last 252, 100 values use all
  // 100.
  if (rolling.size() >= 60) {
    vol_history = std::min<size_t>(252, rolling.size());
    e.volatility_percentile =
        quant::percentile_rank(quant::Series(rolling.end() - static_cast<long>(vol_history), rolling.end()), rolling.back());
  }
  std::optional<std::pair<int, int>> breadth; // above, counted
  // Breadth is only read for SPY; for the other indices it stays empty and the indicator explains
  // that it is not available.
  if (std::string(index.symbol) == "SPY") {
    breadth = app.signals->breadth(at);
    // A count of zero stocks leaves e.breadth empty instead of dividing by zero.
    if (breadth->second > 0) e.breadth = 100.0 * breadth->first / breadth->second;
  }
  e.lookback_z = quant::lookback_z(closes, lb.sessions);
  const auto lookback_return = quant::rate_of_change(closes, lb.sessions);
  std::optional<double> slope_annual;
  // Fits a line to the logs of the last sessions+1 closes; the per-session slope of log price is
  // scaled to a year by kSessionsPerYear.
  if (closes.size() >= lb.sessions + 1) {
    quant::Series logs;
    for (size_t i = closes.size() - lb.sessions - 1; i < closes.size(); ++i) logs.push_back(std::log(closes[i]));
    if (auto s = quant::ols_slope(logs)) slope_annual = *s * quant::kSessionsPerYear;
  }
  std::optional<quant::Drawdown> dd;
  // The drawdown is measured over the same sessions+1 closes as the slope, so it is relative to
  // the high of the lookback window only.
  if (closes.size() >= lb.sessions + 1)
    dd = quant::drawdown(quant::Series(closes.end() - static_cast<long>(lb.sessions + 1), closes.end()));
  const auto atr14 = quant::atr(history.high, history.low, closes, 14);

  const quant::RegimeCall call = quant::classify_regime(e);
  const std::string name = std::string("the ") + index.name;
  const size_t n = closes.size();

  // Indicators: a name that quotes the figure and a status of Bullish, Bearish or Neutral.
  json indicators = json::array();
  // Each indicator is a readable label that quotes the figure, plus a status string the page
  // colours.
  auto indicator = [&indicators](std::string label, const char *status) {
    indicators.push_back({{"name", std::move(label)}, {"status", status}});
  };
  if (e.sma200)
    indicator(format("Price vs 200-day average (%+.1f%%)", (price / *e.sma200 - 1) * 100), vote_status(call.price_vs_200));
  else
    indicator(format("Price vs 200-day average: not enough history (%zu sessions)", n), "Neutral");
  if (e.sma50 && e.sma200)
    indicator(format("50-day vs 200-day average (%+.1f%%)", (*e.sma50 / *e.sma200 - 1) * 100), vote_status(call.sma50_vs_200));
  else
    indicator(format("50-day vs 200-day average: not enough history (%zu sessions)", n), "Neutral");
  if (lookback_return && e.lookback_z)
    indicator(format("%s return %+.1f%% (%.1f standard deviations)%s", lb.name, *lookback_return * 100, *e.lookback_z,
                     slope_annual ? format(", trend %+.0f%% a year", *slope_annual * 100).c_str() : ""),
              vote_status(call.lookback_vote));
  else
    indicator(format("%s return: not enough history (%zu sessions)", lb.name, n), "Neutral");
  // Volatility is marked Bearish when the classifier flagged it by level or by percentile, and
  // Neutral otherwise; it is never Bullish.
  if (vol20) {
    const std::string rank = e.volatility_percentile
                                 ? format(", %s percentile of the past %zu sessions", ordinal(*e.volatility_percentile).c_str(), vol_history)
                                 : std::string(", percentile: not enough history");
    indicator(format("Realised volatility (20-day) %.1f%%", *vol20 * 100) + rank,
              call.volatility_by_level || call.volatility_by_percentile ? "Bearish" : "Neutral");
  } else {
    indicator("Realised volatility (20-day): not enough history", "Neutral");
  }
  if (breadth && e.breadth)
    indicator(format("Breadth: %.0f%% of %d stocks above their 50-day average", *e.breadth, breadth->second),
              vote_status(call.breadth_vote));
  else
    indicator("Breadth: not available for " + name + " (the covered stocks are not mapped to its members)", "Neutral");
  // Only shown when the drawdown could be measured; a fall of 10% or more from the window's high
  // is Bearish.
  if (dd)
    indicator(format("Drawdown from the %s high %.1f%%", lb.name, dd->current * 100), dd->current >= 0.10 ? "Bearish" : "Neutral");

  // How the same rule read the index's past.
  const quant::RegimeHistory hist = quant::replay_regimes(closes, lb.sessions, call.regime, 5 * 252);
  std::string comparison;
  // Zero replayed sessions means the history was too short for the rule, so no shares are computed
  // and nothing is divided by zero.
  if (hist.sessions == 0) {
    comparison = format("Not enough history to compare: the rule needs 272 sessions of %s and %zu are available.",
                        name.c_str(), n);
  } else {
    // in_regime is indexed by the Regime value. Shares are percents of all replayed sessions, so
    // the four together come to 100.
    auto share = [&hist](quant::Regime r) {
      return 100.0 * static_cast<double>(hist.in_regime[static_cast<int>(r)]) / static_cast<double>(hist.sessions);
    };
    comparison = format("Over the last %s sessions the same rule read %s as Bull %.0f%% of the time, Bear %.0f%%, "
                        "Sideways %.0f%% and High Volatility %.0f%%. ",
                        grouped(hist.sessions).c_str(), name.c_str(), share(quant::Regime::Bull), share(quant::Regime::Bear),
                        share(quant::Regime::Sideways), share(quant::Regime::HighVolatility));
    // forward_count counts past sessions that had today's regime and a full lookback after them;
    // when it is zero, the median and mean are not quoted.
    if (hist.forward_count)
      comparison += format("After the %zu sessions read as %s, the return over the next %s (%zu sessions) was "
                           "%+.1f%% on median (mean %+.1f%%) and positive %.0f%% of the time.",
                           hist.forward_count, quant::regime_name(call.regime), lb.words, lb.sessions,
                           hist.forward_median * 100, hist.forward_mean * 100, hist.forward_positive * 100);
    else
      comparison += format("No earlier session read as %s had a full %s after it to compare with.",
                           quant::regime_name(call.regime), lb.words);
  }
  if (e.volatility_percentile && vol20)
    comparison += format(" Today's 20-day volatility of %.1f%% ranks at the %s percentile of the past %zu sessions.",
                         *vol20 * 100, ordinal(*e.volatility_percentile).c_str(), vol_history);

  // Positioning for the regime, quoting the levels.
  std::string positioning;
  // Levels are quoted as dollars or "n/a", so the positioning text reads correctly even with short
  // histories.
  const std::string s50 = e.sma50 ? format("$%.2f", *e.sma50) : std::string("n/a");
  const std::string s200 = e.sma200 ? format("$%.2f", *e.sma200) : std::string("n/a");
  switch (call.regime) {
  case quant::Regime::Bull:
    positioning = "Stay with the trend: keep core long exposure to " + name + " and add on pullbacks toward the 50-day "
                  "average (" + s50 + "). A close below the 200-day average (" + s200 + ") would end the bull reading.";
    break;
  case quant::Regime::Bear:
    positioning = "Defensive: reduce net long exposure, favour cash, short-duration bonds and low-beta sectors. Rallies "
                  "toward the 50-day average (" + s50 + ") are places to lighten; a close back above the 200-day "
                  "average (" + s200 + ") would end the bear reading.";
    break;
  case quant::Regime::Sideways:
    positioning = "Range-bound: cut trend-following size and favour mean reversion" +
                  (dd ? format(" within the %s range", lb.name) : std::string()) +
                  "; selling option premium suits a market without direction. A move that puts both price and the "
                  "50-day average on one side of the 200-day average (" + s200 + ") would set a trend.";
    break;
  case quant::Regime::HighVolatility:
    // Scales exposure to a 15% volatility target, capped at 1: at 30% annualised volatility, 0.15
    // / 0.30 gives 0.50 times normal size. A volatility of zero gives 1.
    positioning = format("Cut gross exposure: at %.1f%% annualised volatility, a position sized for 15%% volatility is "
                         "%.2f times its normal size",
                         e.volatility * 100, e.volatility > 0 ? std::min(1.0, 0.15 / e.volatility) : 1.0) +
                  (atr14 ? format("; widen stops to two ATRs ($%.2f)", 2 * *atr14) : std::string()) +
                  ". Add back once volatility falls below its median.";
    break;
  }

  // The JSON carries both the readable indicators and the raw figures, rounded, for clients that
  // want the numbers.
  return {{"regime", quant::regime_name(call.regime)},
          {"confidence", call.confidence},
          {"indicators", indicators},
          {"historicalComparison", comparison},
          {"positioning", positioning},
          {"marketIndex", index.name},
          {"symbol", index.symbol},
          {"timeframe", lb.name},
          {"lookbackSessions", lb.sessions},
          {"trendScore", round_to(call.trend_score, 3)},
          {"votes", call.votes},
          {"figures",
           {{"price", round_to(price, 2)},
            {"sma50", opt(e.sma50, 2)},
            {"sma200", opt(e.sma200, 2)},
            {"volatility20Percent", opt_pct(vol20)},
            {"volatilityPercentile", opt(e.volatility_percentile, 1)},
            {"breadthPercent", opt(e.breadth, 1)},
            {"lookbackReturnPercent", opt_pct(lookback_return)},
            {"lookbackZ", opt(e.lookback_z, 2)},
            {"trendSlopeAnnualPercent", opt_pct(slope_annual, 1)},
            {"drawdownPercent", dd ? json(round_to(dd->current * 100, 2)) : json(nullptr)}}},
          {"sessions", n},
          {"asOf", date_text(bars.back().day)},
          {"provider", provider_of(bars)}};
}

// ------------------------------------------------------------------------------------------
// Sector rotation

// The fund's closes on the benchmark's days, as far back as both have the same sessions.
quant::Series aligned_closes(const std::vector<Bar> &fund, const std::vector<Bar> &bench) {
  // Walks back from the newest bar of both series while their days agree and stops at the first
  // mismatch. With benchmark days [1,2,3,4,5] and fund days [1,2,4,5] it keeps the closes of days
  // 4 and 5, then reverses them back to oldest first.
  quant::Series out;
  size_t i = fund.size(), j = bench.size();
  while (i > 0 && j > 0 && fund[i - 1].day == bench[j - 1].day) {
    out.push_back(fund[i - 1].c);
    --i;
    --j;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

json rotation_analysis(AppCore &app, const ai::Lookback &lb, const std::vector<const ai::SectorFund *> &held) {
  auto spy = app.market->instrument("SPY");
  // Sector returns are measured against SPY, so without it there is nothing to compare with.
  if (!spy) throw unavailable("No prices for the S&P 500.");
  const MarketMoment at = app.moment();
  // About six years of calendar days, shared by the benchmark and every fund so their windows
  // start together.
  const int64_t from = at.session_day - 6 * 366;
  const auto bench_bars = app.market->daily_at(*spy, from, at);
  if (bench_bars.size() < 2) throw unavailable("No price history for the S&P 500 yet.");
  quant::Series bench;
  for (const Bar &b : bench_bars) bench.push_back(b.c);
  std::vector<quant::SectorSeries> sectors;
  for (const auto &f : ai::sector_funds()) {
    auto in = app.market->instrument(f.symbol);
    // Sector funds the market does not carry are left out rather than failing the whole analysis.
    if (!in) continue;
    sectors.push_back({f.sector, f.symbol, aligned_closes(app.market->daily_at(*in, from, at), bench_bars)});
  }
  // n is the lookback in sessions, and m is the momentum span that quant::momentum_span derives
  // from it.
  const size_t n = lb.sessions, m = quant::momentum_span(n);
  const auto reading = quant::read_rotation(sectors, bench, n, m);
  // An empty reading means the benchmark is too short for the window; the message asks for n + 1
  // sessions because a return over n sessions needs n + 1 closes.
  if (!reading)
    throw unavailable(format("Not enough history: sector rotation over %s needs %zu sessions.", lb.words, n + 1));
  // At most three leaders and three laggards; with fewer than six ranked sectors the two lists
  // share entries.
  const size_t top_k = std::min<size_t>(3, reading->ranked.size());
  // Backtests over about five years of windows, at least one: n = 21 gives 5 × 252 / 21 = 60
  // windows, n = 252 gives 5.
  const quant::RotationBacktest bt =
      quant::backtest_rotation(sectors, bench, n, m, top_k, reading->phase, std::max<size_t>(1, 5 * 252 / n));
  // The win rate is quoted for windows in today's phase only when there are at least six of them;
  // otherwise it falls back to all windows, which the rationale states.
  const bool by_phase = bt.phase_calls >= 6;
  const size_t calls = by_phase ? bt.phase_calls : bt.calls, wins = by_phase ? bt.phase_wins : bt.wins;
  const bool has_rate = calls > 0;
  // For example, 40 wins in 60 calls gives 66.7. With no calls the 0.0 is unused, because the JSON
  // then carries null.
  const double win_rate = has_rate ? round_to(100.0 * static_cast<double>(wins) / static_cast<double>(calls), 1) : 0.0;

  json top = json::array(), lagging = json::array(), rows = json::array();
  for (size_t i = 0; i < top_k; ++i) top.push_back(reading->ranked[i].sector);
  // Laggards are read from the end of the ranking, so the weakest sector comes first.
  for (size_t i = 0; i < top_k; ++i) lagging.push_back(reading->ranked[reading->ranked.size() - 1 - i].sector);
  for (const auto &r : reading->ranked)
    rows.push_back({{"sector", r.sector},
                    {"symbol", r.symbol},
                    {"returnPercent", round_to(r.sector_return * 100, 2)},
                    {"relativePercent", round_to(r.relative * 100, 2)},
                    {"momentumPercent", round_to(r.momentum * 100, 2)},
                    {"quadrant", quant::quadrant_name(r.quadrant)}});
  json phases = json::object();
  // Covers the four cycle phases by their numeric value; a phase with no member sectors gets null
  // rather than a score.
  for (size_t p = 0; p < 4; ++p)
    phases[quant::phase_name(static_cast<quant::CyclePhase>(p))] =
        reading->phase_members[p] ? json(round_to(reading->phase_score[p] * 100, 2)) : json(nullptr);

  auto describe = [&](const quant::SectorReading &r) {
    return format("%s (%s) %+.1f%% against the index, momentum %+.1f%% (%s)", r.sector.c_str(), r.symbol.c_str(),
                  r.relative * 100, r.momentum * 100, quant::quadrant_name(r.quadrant));
  };
  std::string rationale = format("Over the last %s (%zu sessions) the S&P 500 returned %+.1f%%. Leading: ", lb.words, n,
                                 reading->benchmark_return * 100);
  for (size_t i = 0; i < top_k; ++i) rationale += (i ? "; " : "") + describe(reading->ranked[i]);
  rationale += ". Lagging: ";
  for (size_t i = 0; i < top_k; ++i) rationale += (i ? "; " : "") + describe(reading->ranked[reading->ranked.size() - 1 - i]);
  // The chosen phase's score is read by its enum value as an index into phase_score.
  rationale += format(". The leadership matches the %s mapping: its sectors average %+.1f%% against the index",
                      quant::phase_name(reading->phase), reading->phase_score[static_cast<size_t>(reading->phase)] * 100);
  std::vector<std::string> others;
  for (size_t p = 0; p < 4; ++p)
    if (static_cast<quant::CyclePhase>(p) != reading->phase && reading->phase_members[p])
      others.push_back(format("%s %+.1f%%", quant::phase_name(static_cast<quant::CyclePhase>(p)), reading->phase_score[p] * 100));
  // Other phases with members are listed in parentheses after the chosen one; the first gets the
  // opening " (against ", the rest commas, and the closing is chosen on the next line.
  for (size_t i = 0; i < others.size(); ++i) rationale += (i ? ", " : " (against ") + others[i];
  rationale += others.empty() ? "." : ").";
  if (has_rate)
    rationale += format(" In %zu earlier %s windows%s, the top %zu sectors beat the index over the following %s %zu "
                        "times (%.1f%%).",
                        calls, lb.adjective, by_phase ? (std::string(" that read as ") + quant::phase_name(reading->phase)).c_str() : "",
                        top_k, lb.words, wins, win_rate);
  else
    rationale += " There is not enough history for a win rate.";
  if (!by_phase && has_rate)
    rationale += format(" Fewer than six earlier windows read as %s, so the rate covers every window.",
                        quant::phase_name(reading->phase));
  if (!held.empty()) {
    rationale += " Your sectors:";
    for (size_t i = 0; i < held.size(); ++i) {
      // Matches by fund symbol; a held sector whose fund was missing or skipped has no ranked row
      // and reads "(no reading)".
      const auto it = std::find_if(reading->ranked.begin(), reading->ranked.end(),
                                   [&](const quant::SectorReading &r) { return r.symbol == held[i]->symbol; });
      rationale += i ? "; " : " ";
      // Ranks are 1-based positions in the ranking: the leader is rank 1 of however many were
      // ranked.
      rationale += it == reading->ranked.end() ? std::string(held[i]->sector) + " (no reading)"
                                               : format("%s %s, rank %zu of %zu", held[i]->sector,
                                                        quant::quadrant_name(it->quadrant),
                                                        static_cast<size_t>(it - reading->ranked.begin()) + 1,
                                                        reading->ranked.size());
    }
    rationale += ".";
  }
  // Sectors that read_rotation left out for too short a history are named so the reader knows why
  // they are absent from the ranking.
  if (!reading->skipped.empty()) {
    rationale += " Left out for a short history:";
    for (size_t i = 0; i < reading->skipped.size(); ++i) rationale += (i ? ", " : " ") + reading->skipped[i];
    rationale += ".";
  }

  // historicalWinRate is null when the backtest made no calls; the raw backtest counts are
  // returned alongside the basis used.
  return {{"topSectors", top},
          {"laggingSectors", lagging},
          {"historicalWinRate", has_rate ? json(win_rate) : json(nullptr)},
          {"rationale", rationale},
          {"cyclePhase", quant::phase_name(reading->phase)},
          {"phaseScores", phases},
          {"sectors", rows},
          {"benchmark", {{"symbol", "SPY"}, {"returnPercent", round_to(reading->benchmark_return * 100, 2)}}},
          {"timeframe", lb.name},
          {"sessions", n},
          {"momentumSessions", m},
          {"backtest",
           {{"calls", bt.calls}, {"wins", bt.wins}, {"phaseCalls", bt.phase_calls}, {"phaseWins", bt.phase_wins},
            {"basis", by_phase ? "phase" : "all"}}},
          {"asOf", date_text(bench_bars.back().day)},
          {"provider", provider_of(bench_bars)}};
}

} // namespace

void register_ai_routes(AppCore &app) {
  // Stock predictor: analyses one stock now, stores it for the lookup below.
  ai_route(app, "POST", "/api/ai/stock-predictor", [&app](RequestCtx &c) {
    // The request readers throw ApiError, which ai_route turns into the analysis error shape
    // before any data is read.
    const ai::PredictorRequest request = ai::read_predictor_request(json_body(app, c.req), *app.market);
    const auto &in = request.instrument;
    const quant::Horizon horizon = request.horizon;
    const std::string tf = quant::horizon_name(horizon);
    bool made = false;
    // Keyed by symbol and horizon, so each pair is computed at most once per cache minute; the
    // save below therefore also runs once per key and minute, not once per request.
    auto answer = once_per_minute(app, "ai|predictor|" + in->symbol + "|" + tf, [&] {
      const MarketMoment at = app.moment();
      // Reads daily bars from 560 days before the current session day.
      const auto bars = app.market->daily_at(*in, at.session_day - 560, at);
      if (bars.empty()) throw unavailable("No price history for " + in->symbol + " yet.");
      const int64_t now = app.now();
      const json signal = signal_json(quant::predict(in->symbol, history_of(bars), horizon), *in, provider_of(bars), now);
      // Stores the signal so the GET lookup below can return it without recomputing.
      app.analyses->save("signal", in->symbol, tf, signal, now);
      return envelope({{"signal", signal}, {"cached", false}, {"cachedAt", iso_time(now)}, {"generatedAt", iso_time(now)}})
          .dump();
    }, made);
    send_text_json(c.res, *answer);
  });

  // The signal stored for a stock, for the stock page's panel.
  ai_route(app, "GET", R"(/api/ai/signal/(.+))", [&app](RequestCtx &c) {
    auto in = path_instrument(app, c.req);
    const std::string tf_text = text_param(c.req, "timeframe");
    // An empty query value is treated as absent and falls back to Medium, as in the POST.
    const quant::Horizon horizon = ai::read_horizon(tf_text.empty() ? std::nullopt : std::optional(tf_text));
    const std::string bot = text_param(c.req, "botId");
    // Only an empty botId or this server's own id is accepted; any other value is a 400 that names
    // the valid id.
    if (!bot.empty() && bot != ai::kBotId) throw bad_request(std::string("Unknown botId; this server has '") + ai::kBotId + "'.");
    const auto price = number_param(c.req, "price");
    // A price must be above zero because it is compared with the stored price by division below.
    if (price && *price <= 0) throw bad_request("Query parameter 'price' must be above 0.");
    const auto stored = app.analyses->load("signal", in->symbol, quant::horizon_name(horizon));
    // No stored analysis is not an error: the answer is a success with a null signal.
    if (!stored) {
      send_json(c.res, envelope({{"signal", nullptr}, {"cached", false}, {"cachedAt", nullptr}}));
      return;
    }
    json data = {{"signal", stored->body}, {"cached", true}, {"cachedAt", iso_time(stored->created_at)}};
    // A stored price of 100 and a query price of 105 give 5.0. The change is left out when there
    // was no query price or the stored price was missing or not positive.
    if (price && stored->body.value("price", 0.0) > 0)
      data["priceChangeSinceAnalysisPercent"] = round_to((*price / stored->body["price"].get<double>() - 1) * 100, 2);
    send_json(c.res, envelope(data));
  });

  // News sentiment: the stored analysis of a window, and a new one.
  ai_route(app, "GET", R"(/api/ai/news-sentiment/(.+))", [&app](RequestCtx &c) {
    auto in = path_instrument(app, c.req);
    const std::string tf = text_param(c.req, "timeframe");
    // The window is validated even for a read, so an unknown timeframe is a 400 rather than an
    // empty answer.
    const ai::NewsWindowChoice w = ai::read_news_window(tf.empty() ? std::nullopt : std::optional(tf));
    const auto stored = app.analyses->load("news", in->symbol, w.name);
    if (!stored) {
      send_json(c.res, envelope({{"sentiment", nullptr}, {"cached", false}}));
      return;
    }
    send_json(c.res, envelope({{"sentiment", stored->body}, {"cached", true}}));
  });

  ai_route(app, "POST", R"(/api/ai/news-sentiment/(.+))", [&app](RequestCtx &c) {
    auto in = path_instrument(app, c.req);
    const ai::NewsWindowChoice w = ai::read_news_request(json_body(app, c.req));
    bool made = false;
    // One analysis per symbol and window per cache minute; the news read and price change both use
    // the moment and time taken inside the lambda.
    auto answer = once_per_minute(app, std::string("ai|news|") + in->symbol + "|" + w.name, [&] {
      const MarketMoment at = app.moment();
      const int64_t now = app.now();
      std::vector<quant::Headline> headlines;
      for (const auto &n : app.content->company_news(*in, at, w.sessions))
        headlines.push_back({n.title, n.source, n.url, n.published_ms});
      // The window's start is its length back from now, so for 24h the base is the last close at
      // least a day old.
      const auto change = price_change_since(app, *in, at, now - w.window.length_ms);
      const auto analysis = quant::analyse_news(in->symbol, {in->name, in->symbol}, headlines, now, w.window, change);
      json sentiment = sentiment_json(analysis, *in, w, change, now);
      app.analyses->save("news", in->symbol, w.name, sentiment, now);
      sentiment["cached"] = false;
      return envelope(sentiment).dump();
    }, made);
    send_text_json(c.res, *answer);
  });

  // Market regime of a major index over a lookback.
  ai_route(app, "POST", "/api/ai/market-regime", [&app](RequestCtx &c) {
    const ai::RegimeRequest request = ai::read_regime_request(json_body(app, c.req));
    const ai::IndexChoice *index = request.index;
    const ai::Lookback &lb = *request.lookback;
    bool made = false;
    // Keyed by index symbol and lookback name, so "nasdaq" and "QQQ" share one cached answer.
    auto answer = once_per_minute(app, std::string("ai|regime|") + index->symbol + "|" + lb.name, [&] {
      return json{{"data", regime_analysis(app, *index, lb)}, {"generatedAt", iso_time(app.now())}}.dump();
    }, made);
    // Unlike the predictor and news routes, the answer is spliced with success and cached flags at
    // send time, so later requests in the minute report cached as true.
    send_tool_answer(c.res, *answer, made);
  });

  // Sector rotation against the S&P 500.
  ai_route(app, "POST", "/api/ai/sector-rotation", [&app](RequestCtx &c) {
    const ai::RotationRequest request = ai::read_rotation_request(json_body(app, c.req));
    const ai::Lookback &lb = *request.lookback;
    const auto &held = request.held;
    std::string key = std::string("ai|rotation|") + lb.name;
    // The held funds are appended in the order sent, so the same sectors sent in another order
    // give a separate cache entry.
    for (const auto *f : held) key += std::string("|") + f->symbol;
    bool made = false;
    auto answer = once_per_minute(app, key, [&] {
      return json{{"data", rotation_analysis(app, lb, held)}, {"generatedAt", iso_time(app.now())}}.dump();
    }, made);
    send_tool_answer(c.res, *answer, made);
  });
}

} // namespace orv
