// Trading analyses: portfolio optimisation, position sizing (risk), chart patterns and option
// strategies. The handlers read and check the request, gather prices from the market, call the
// pure functions of quant/ and shape the answer. An answer depends only on the request and the
// market minute, so it is kept for that minute: the first answer says `cached: false`, repeats
// say `cached: true` and carry the first one's `generatedAt`.

// Eigen comes before the HTTP library: <resolv.h>, which the library includes, defines `_res` as a
// macro, and Eigen uses that name for parameters.
#include "quant/optimizer.hpp"
#include "util/format.hpp"

#include "http/app.hpp"
#include "http/trading_requests.hpp"
#include "quant/indicators.hpp"
#include "quant/options.hpp"
#include "quant/patterns.hpp"
#include "quant/risk.hpp"
#include "util/csv.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace orv {

namespace {

using quant::kSessionsPerYear;
using namespace trading;

// Short alias for util::format_number, which the texts below call with printf-style formats such
// as "%.2f".
constexpr auto fmt = util::format_number;

// Rounds half away from zero at the given number of decimals: round_to(0.123456, 3) scales to
// 123.456, rounds to 123 and divides back to 0.123.
double round_to(double x, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(x * f) / f;
}


// ---------------------------------------------------------------------------------------------
// Answers

// Numbers that are not finite have no JSON form (the library would write null): an analysis
// must never produce one, so one found here is a fault, logged and sent as null.
void check_finite(json &j, const std::string &path) {
  // Only floating values can be NaN or infinite, so integers, strings and booleans pass untouched.
  // The path grows as the walk descends, e.g. "data.optimalWeights[2].weight", so the log names
  // the exact field.
  if (j.is_number_float() && !std::isfinite(j.get<double>())) {
    Log::error("analysis.not_finite", {{"field", path}});
    j = nullptr;
  } else if (j.is_object()) {
    for (auto &[k, v] : j.items()) check_finite(v, path + "." + k);
  } else if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i) check_finite(j[i], path + "[" + std::to_string(i) + "]");
  }
}

// Envelope wraps the data as {"success":true,"cached":…,"generatedAt":…,"data":{…}}; Plain puts
// cached and generatedAt beside the data's own top-level fields.
enum class AnswerForm { Envelope, Plain };

// The answer for `key` in this market minute: made by `make` once, then served from the cache.
void send_analysis(AppCore &app, RequestCtx &c, const std::string &key, AnswerForm form, const std::function<json()> &make) {
  // Set only inside the builder lambda, so it is true exactly when this request built the answer
  // rather than finding it stored.
  bool made = false;
  // The prefix keeps these keys apart from other users of the same cache. The stored value is one
  // string: the build time in ISO form, a newline, then the compact JSON, with invalid UTF-8 in
  // strings replaced rather than throwing.
  auto stored = app.cached("ai-trading|" + key, [&] {
    made = true;
    json data = make();
    check_finite(data, "data");
    return iso_time(app.now()) + "\n" + data.dump(-1, ' ', false, json::error_handler_t::replace);
  });
  // The ISO time holds no newline, so the first newline is the separator and everything after it
  // is the JSON.
  const size_t cut = stored->find('\n');
  const std::string generated = stored->substr(0, cut);
  const std::string data = stored->substr(cut + 1);
  const std::string meta = std::string("\"cached\":") + (made ? "false" : "true") + ",\"generatedAt\":\"" + generated + "\"";
  // In the Plain form below, substr(1) drops the data's opening brace, so the meta fields become
  // the first members of the same object.
  if (form == AnswerForm::Envelope) send_text_json(c.res, "{\"success\":true," + meta + ",\"data\":" + data + "}");
  else send_text_json(c.res, "{" + meta + "," + data.substr(1));
}

// ---------------------------------------------------------------------------------------------
// Prices

// Closing prices of the sessions up to the moment (the running one at its current price).
std::vector<Bar> recent_bars(AppCore &app, const Instrument &in, const MarketMoment &at, int64_t days_back) {
  try {
    // days_back is subtracted from the session day number, so it counts days, not bars, and a span
    // of N days yields fewer bars than N.
    return app.market->daily_at(in, at.session_day - days_back, at);
  } catch (const std::out_of_range &) {
    return {}; // an imported symbol with no prices yet at this time
  }
}

std::optional<double> realised_daily_volatility(AppCore &app, const Instrument &in, const MarketMoment &at, size_t window) {
  // Looks back twice the window plus 20 days so weekends and holidays still leave about `window`
  // sessions: a window of 20 asks for 60 days.
  const auto bars = recent_bars(app, in, at, static_cast<int64_t>(window) * 2 + 20);
  // Six closes give five returns, the fewest accepted; with fewer there is no estimate at all.
  if (bars.size() < 6) return std::nullopt;
  std::vector<double> closes;
  for (const auto &b : bars) closes.push_back(b.c);
  // The last `window` returns, or all of them for a shorter history.
  const auto annual = quant::realised_volatility(closes, std::min(window, closes.size() - 1));
  // A missing, zero, negative or NaN annual figure gives no estimate; otherwise it is divided by
  // the square root of the sessions per year to get a one-session figure.
  if (!annual || !(*annual > 0)) return std::nullopt;
  return *annual / std::sqrt(kSessionsPerYear);
}

// The shortest Treasury yield of the market data, as an annual rate.
double risk_free_rate(AppCore &app, const MarketMoment &at) {
  // Scans the macro rows for US2Y and turns its quote from percent into a fraction, e.g. 4.25
  // becomes 0.0425; without such a row carrying a numeric price the fixed fallback of 0.04 is
  // used.
  for (const auto &y : app.content->macro(at))
    if (y.value("symbol", "") == "US2Y" && y["price"].is_number()) return y["price"].get<double>() / 100;
  return 0.04;
}

// ---------------------------------------------------------------------------------------------
// Portfolio optimisation



// Percentages with two decimals that add up to exactly 100 (largest remainders get the rounding).
std::vector<double> percent_weights(const Eigen::VectorXd &w) {
  // Works in whole hundredths of a percent: each weight is floored, and the missing units up to
  // 10000 go one each to the largest fractional parts. Three weights of 1/3 floor to 3333 each
  // (total 9999); the remainders tie, the stable sort keeps their order, and the first gets the
  // unit: 33.34, 33.33, 33.33.
  const auto n = static_cast<size_t>(w.size());
  std::vector<long long> hundredths(n);
  std::vector<std::pair<double, size_t>> remainders;
  long long total = 0;
  for (size_t i = 0; i < n; ++i) {
    const double exact = w(static_cast<Eigen::Index>(i)) * 10000;
    hundredths[i] = static_cast<long long>(std::floor(exact));
    total += hundredths[i];
    remainders.emplace_back(exact - std::floor(exact), i);
  }
  std::stable_sort(remainders.begin(), remainders.end(), [](auto &a, auto &b) { return a.first > b.first; });
  for (size_t k = 0; total < 10000 && k < remainders.size(); ++k, ++total) ++hundredths[remainders[k].second];
  std::vector<double> out;
  for (long long h : hundredths) out.push_back(static_cast<double>(h) / 100);
  return out;
}

// Shared by the optimised mix and the user's current weights so both report the same fields, with
// fractions turned into percentages.
json figures_json(const quant::PortfolioFigures &f) {
  return {{"expectedReturn", round_to(f.expected_return * 100, 2)},
          {"expectedVolatility", round_to(f.volatility * 100, 2)},
          {"sharpeRatio", round_to(f.sharpe, 2)},
          {"diversificationScore", round_to(f.diversification_score, 1)}};
}

json optimise(AppCore &app, const PortfolioRequest &r) {
  // One market moment is taken and used for every price and rate lookup, so all holdings and the
  // rate are read at the same instant.
  const MarketMoment at = app.moment();
  const size_t n = r.holdings.size();
  // Closes on the days every holding traded, the latest 253 of them (252 returns, one year).
  std::vector<std::map<int64_t, double>> closes(n);
  // Counts, for each day, how many holdings have a bar on it; a day whose count equals the number
  // of holdings is one that all of them traded.
  std::map<int64_t, size_t> days;
  for (size_t i = 0; i < n; ++i) {
    // Looking back 400 days leaves room for 253 shared sessions after weekends and holidays.
    for (const auto &b : recent_bars(app, *r.holdings[i], at, 400)) {
      closes[i][b.day] = b.c;
      ++days[b.day];
    }
  }
  std::vector<int64_t> common;
  for (const auto &[day, count] : days)
    if (count == n) common.push_back(day);
  // Only the most recent 253 shared days are kept.
  if (common.size() > 253) common.erase(common.begin(), common.end() - 253);
  // 61 shared closes give 60 returns, the fewest the estimate is run on; the error names every
  // holding so the user sees which set fell short.
  if (common.size() < 61) {
    std::string names;
    for (size_t i = 0; i < n; ++i) names += (i ? ", " : "") + r.holdings[i]->symbol;
    throw bad_request("Not enough common price history for " + names + ": " + std::to_string(common.size()) +
                      " shared sessions, at least 61 are needed.");
  }
  // t returns come from t+1 closes: row k holds, for each holding's column, the log return from
  // common[k] to common[k+1].
  const auto t = static_cast<Eigen::Index>(common.size() - 1);
  Eigen::MatrixXd returns(t, static_cast<Eigen::Index>(n));
  for (size_t i = 0; i < n; ++i)
    for (Eigen::Index k = 0; k < t; ++k)
      returns(k, static_cast<Eigen::Index>(i)) =
          std::log(closes[i].at(common[static_cast<size_t>(k) + 1]) / closes[i].at(common[static_cast<size_t>(k)]));

  const quant::ShrunkCovariance shrunk = quant::ledoit_wolf(returns);
  // A zero trace means every diagonal variance is zero, so no holding moved and the optimisation
  // would have nothing to weigh.
  if (!(shrunk.matrix.trace() > 0)) throw bad_request("The prices of these holdings did not move over the period.");
  quant::OptimisationInput in;
  // Daily means and covariance are scaled by kSessionsPerYear: a daily mean of 0.0004 times 252
  // sessions would be 0.1008 a year.
  in.mu = returns.colwise().mean().transpose() * kSessionsPerYear;
  in.cov = shrunk.matrix * kSessionsPerYear;
  in.risk_free = risk_free_rate(app, at);
  // Any goal text other than the two named ones selects Max Sharpe.
  in.goal = r.goal == "Min Volatility" ? quant::OptimisationGoal::MinVolatility
            : r.goal == "Max Return"   ? quant::OptimisationGoal::MaxReturn
                                       : quant::OptimisationGoal::MaxSharpe;
  // The risk level caps one holding's weight at 40% for Low and 60% for Medium and sets the
  // matching risk_fraction; any other text gets the loosest setting, 1.0 for both.
  in.max_weight = r.risk_level == "Low" ? 0.4 : r.risk_level == "Medium" ? 0.6 : 1.0;
  in.risk_fraction = r.risk_level == "Low" ? 0.25 : r.risk_level == "Medium" ? 0.5 : 1.0;
  const quant::OptimisationResult result = quant::optimise_portfolio(in);

  // The rounded percentages feed both the JSON and the explanation, so the two agree and the
  // weights sum to 100.
  const std::vector<double> pct = percent_weights(result.weights);
  json weights = json::array(), assets = json::array();
  for (size_t i = 0; i < n; ++i) {
    const auto ii = static_cast<Eigen::Index>(i);
    weights.push_back({{"ticker", r.holdings[i]->symbol}, {"weight", pct[i]}});
    // Per-asset figures come from the annualised inputs: volatility is the square root of that
    // holding's diagonal covariance entry.
    assets.push_back({{"ticker", r.holdings[i]->symbol},
                      {"expectedReturn", round_to(in.mu(ii) * 100, 2)},
                      {"volatility", round_to(std::sqrt(in.cov(ii, ii)) * 100, 2)}});
  }
  json data = figures_json(result.figures);
  data["optimalWeights"] = weights;
  data["assets"] = assets;
  data["goal"] = r.goal;
  data["riskLevel"] = r.risk_level;
  // The cap reported is the optimiser's result.max_weight, which is what the explanation quotes
  // too.
  data["maxWeight"] = round_to(result.max_weight * 100, 2);
  data["riskFreeRate"] = round_to(in.risk_free * 100, 3);
  data["shrinkage"] = round_to(shrunk.shrinkage, 4);
  // observations counts returns, one fewer than the shared closes.
  data["observations"] = static_cast<int64_t>(t);
  data["from"] = date_text(common.front());
  data["to"] = date_text(common.back());
  // Only the Max Return goal works under a volatility cap, so the field appears only then.
  if (in.goal == quant::OptimisationGoal::MaxReturn) data["volatilityCap"] = round_to(result.volatility_cap * 100, 2);

  // The explanation.
  std::string text = "Mean-variance optimisation over " + std::to_string(t) + " daily log returns (" +
                     date_text(common.front()) + " to " + date_text(common.back()) +
                     "), annualised, with the sample covariance shrunk " + fmt("%.0f", shrunk.shrinkage * 100) +
                     "% toward a scaled identity (Ledoit-Wolf). ";
  const std::string cap = fmt("%.0f", result.max_weight * 100) + "%";
  // When no holding's expected return beats the risk-free rate, the result's no_excess_return flag
  // switches the text to say the least volatile mix was taken.
  if (in.goal == quant::OptimisationGoal::MaxSharpe)
    text += result.no_excess_return
                ? "No holding's historical return beats the risk-free rate, so Max Sharpe takes the least volatile mix instead. "
                : "Goal: the highest Sharpe ratio with at most " + cap + " in one holding (" + r.risk_level + " risk). ";
  else if (in.goal == quant::OptimisationGoal::MinVolatility)
    text += "Goal: the lowest volatility with at most " + cap + " in one holding (" + r.risk_level + " risk). ";
  else
    text += "Goal: the highest return with volatility capped at " + fmt("%.2f", result.volatility_cap * 100) +
            "% and at most " + cap + " in one holding (" + r.risk_level + " risk). ";
  text += "The mix expects " + fmt("%.2f", result.figures.expected_return * 100) + "% a year at " +
          fmt("%.2f", result.figures.volatility * 100) + "% volatility: a Sharpe ratio of " +
          fmt("%.2f", result.figures.sharpe) + " over the 2-year Treasury yield of " + fmt("%.2f", in.risk_free * 100) +
          "%. ";
  // Holdings are listed by descending rounded weight, with request order kept on ties; one rounded
  // to 0.00% is listed as left out.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pct[a] > pct[b]; });
  std::string held, dropped;
  for (size_t i : order) {
    if (pct[i] > 0) held += (held.empty() ? "" : ", ") + r.holdings[i]->symbol + " " + fmt("%.2f", pct[i]) + "%";
    else dropped += (dropped.empty() ? "" : ", ") + r.holdings[i]->symbol;
  }
  text += "Weights: " + held + ". ";
  if (!dropped.empty()) text += "Left out: " + dropped + ". ";
  // Current weights are normalised by their sum before scoring, so 2, 1, 1 is scored as 50%, 25%,
  // 25%, while the JSON echoes the raw numbers as given.
  if (!r.weights.empty()) {
    double sum = 0;
    for (double v : r.weights) sum += v;
    Eigen::VectorXd current(static_cast<Eigen::Index>(n));
    for (size_t i = 0; i < n; ++i) current(static_cast<Eigen::Index>(i)) = r.weights[i] / sum;
    const auto now_figures = quant::portfolio_figures(current, in.mu, in.cov, in.risk_free);
    json cur = figures_json(now_figures);
    json cur_weights = json::array();
    for (size_t i = 0; i < n; ++i) cur_weights.push_back({{"ticker", r.holdings[i]->symbol}, {"weight", r.weights[i]}});
    cur["weights"] = cur_weights;
    data["currentPortfolio"] = cur;
    text += "Your current weights expect " + fmt("%.2f", now_figures.expected_return * 100) + "% at " +
            fmt("%.2f", now_figures.volatility * 100) + "% volatility (Sharpe " + fmt("%.2f", now_figures.sharpe) + "). ";
  }
  text += "Expected returns are historical averages, which predict future returns poorly; the covariance is the "
          "steadier estimate.";
  data["explanation"] = text;
  return data;
}

// ---------------------------------------------------------------------------------------------
// Risk



json assess_risk(AppCore &app, const RiskRequest &r) {
  // size_position returns a variant; this handler reads its PositionSizing alternative.
  const quant::PositionSizing s = std::get<quant::PositionSizing>(quant::size_position(r.plan));
  // The 20-session volatility is only context: without enough history it is null in the JSON and
  // the explanation receives an empty optional.
  const auto vol = realised_daily_volatility(app, *r.instrument, app.moment(), 20);
  return {{"symbol", r.instrument->symbol},
          {"direction", s.long_position ? "Long" : "Short"},
          {"riskTolerance", r.tolerance},
          {"riskRewardRatio", round_to(s.reward_to_risk, 2)},
          {"maxPositionSize", s.shares},
          {"positionValue", round_to(s.position_value, 2)},
          {"capitalAtRiskPercent", round_to(s.capital_at_risk_percent, 2)},
          {"maxLossAmount", round_to(s.max_loss, 2)},
          {"riskBudget", round_to(s.risk_budget, 2)},
          {"cappedByCapital", s.capped_by_capital},
          {"stopDistancePercent", round_to(s.stop_distance_percent, 2)},
          {"dailyVolatilityPercent", vol ? json(round_to(*vol * 100, 2)) : json(nullptr)},
          {"explanation", quant::risk_explanation(r.instrument->symbol, r.plan, s, vol)}};
}

// ---------------------------------------------------------------------------------------------
// Patterns

const char *direction_text(int d) { return d > 0 ? "Bullish" : d < 0 ? "Bearish" : "Neutral"; }

json scan_patterns(AppCore &app, const Instrument &in, const std::string &timeframe,
                   const std::vector<quant::PatternKind> &wanted) {
  // The requested timeframe picks both the candle series and the bar word: 1W reads the Y5 series
  // as weekly bars, 1M the MAX series as monthly, anything else Y1 as daily.
  const Timeframe tf = timeframe == "1W" ? Timeframe::Y5 : timeframe == "1M" ? Timeframe::MAX : Timeframe::Y1;
  const char *bar_name = timeframe == "1W" ? "weekly" : timeframe == "1M" ? "monthly" : "daily";
  Candles k;
  // A symbol without prices leaves k empty, so the 30-bar check below reports 0 bars as a bad
  // request.
  try {
    k = app.market->candles(in, tf, app.moment());
  } catch (const std::out_of_range &) {
  }
  if (k.c.size() < 30)
    throw bad_request("Not enough " + std::string(bar_name) + " history for " + in.symbol + ": " +
                      std::to_string(k.c.size()) + " bars, at least 30 are needed.");
  const quant::PriceBars bars{k.h, k.l, k.c};
  const quant::PatternScan scan = quant::scan_patterns(bars, wanted);
  // Candle times are in seconds; dividing by 86400 gives the day number that date_text formats.
  auto date_of = [&](size_t i) { return date_text(k.t[i] / 86400); };

  json found = json::array();
  double score = 0;
  std::string described;
  for (const auto &p : scan.patterns) {
    json points = json::array(), levels = json::array();
    for (const auto &pt : p.points) points.push_back({{"date", date_of(pt.index)}, {"price", round_to(pt.price, 2)}, {"label", pt.label}});
    for (const auto &lv : p.levels) levels.push_back({{"name", lv.name}, {"price", round_to(lv.price, 2)}});
    found.push_back({{"name", quant::pattern_name(p.kind)},
                     {"direction", direction_text(p.direction)},
                     {"confidence", p.confidence},
                     {"status", p.confirmed ? "Confirmed" : "Forming"},
                     {"startDate", date_of(p.start)},
                     {"endDate", date_of(p.end)},
                     {"points", points},
                     {"levels", levels}});
    // Each pattern adds direction times confidence, weighted 0.6 while still forming. A confirmed
    // bullish 70 adds 70 and a forming bearish 80 takes 48, leaving +22, so the suggested action
    // is Bullish; a zero total is Neutral.
    score += p.direction * p.confidence * (p.confirmed ? 1.0 : 0.6);
    described += std::string(quant::pattern_name(p.kind)) + " (" + direction_text(p.direction) + ", " +
                 fmt("%.0f", p.confidence) + "%, " + (p.confirmed ? "confirmed" : "still forming") + ", " +
                 date_of(p.start) + " to " + date_of(p.end);
    for (const auto &lv : p.levels) described += "; " + to_lower(lv.name) + " " + fmt("%.2f", lv.price);
    described += "). ";
  }
  // Levels in the text are measured against this last close.
  const double last = k.c.back();
  // The scan threshold is a log move; exp(threshold) - 1 turns it into a plain percentage, e.g.
  // 0.05 becomes about 5.1%.
  std::string text = "Scanned " + std::to_string(k.c.size()) + " " + bar_name + " bars of " + in.symbol + " from " +
                     date_of(0) + " to " + date_of(k.c.size() - 1) + " for swings of at least " +
                     fmt("%.1f", (std::exp(scan.threshold) - 1) * 100) + "% (" + std::to_string(scan.pivots.size()) +
                     " pivots). ";
  if (scan.patterns.empty()) text += "None of the selected patterns is present in the recent bars. ";
  else text += "Found: " + described;
  // Lists the requested kinds the scan did not return; it is printed only when something else was
  // found, since otherwise the "None" sentence already covers them all.
  std::string missing;
  for (auto kind : wanted)
    if (std::none_of(scan.patterns.begin(), scan.patterns.end(), [kind](const auto &p) { return p.kind == kind; }))
      missing += (missing.empty() ? "" : ", ") + std::string(quant::pattern_name(kind));
  if (!scan.patterns.empty() && !missing.empty()) text += "Not found: " + missing + ". ";
  // A level with no touches is the range's extreme; the distance is relative to the last close,
  // e.g. support 95 under a close of 100 reads "5.0% below".
  auto level_text = [&](const quant::PriceLevel &l, const char *name) {
    std::string s = std::string(name) + " " + fmt("%.2f", l.price);
    s += l.touches > 0 ? " (" + std::to_string(l.touches) + (l.touches == 1 ? " pivot" : " pivots") + ")"
                       : std::string(" (the range's extreme)");
    return s + ", " + fmt("%.1f", std::abs(l.price / last - 1) * 100) + "% " + (l.price < last ? "below" : "above");
  };
  text += level_text(scan.support, "Support") + " and " + level_text(scan.resistance, "resistance") +
          " the last close of " + fmt("%.2f", last) + ".";

  return {{"symbol", in.symbol},
          {"timeframe", timeframe},
          {"suggestedAction", direction_text(score > 0 ? 1 : score < 0 ? -1 : 0)},
          {"supportLevel", round_to(scan.support.price, 2)},
          {"resistanceLevel", round_to(scan.resistance.price, 2)},
          {"supportTouches", scan.support.touches},
          {"resistanceTouches", scan.resistance.touches},
          {"lastClose", round_to(last, 2)},
          {"bars", k.c.size()},
          {"from", date_of(0)},
          {"to", date_of(k.c.size() - 1)},
          {"swingThresholdPercent", round_to((std::exp(scan.threshold) - 1) * 100, 2)},
          {"detectedPatterns", found},
          {"interpretation", text}};
}

// ---------------------------------------------------------------------------------------------
// Options

// The listed expiration for a horizon: weeklies expire on the first Friday on or after the
// horizon, longer horizons on the monthly expiration (third Friday) nearest to it; a Friday that
// is a holiday moves to the trading day before.
int64_t expiration_day(int64_t today, const std::string &timeframe) {
  // Calendar days from today to each horizon; horizon.at throws std::out_of_range for a timeframe
  // not in the map.
  static const std::map<std::string, int> horizon = {{"1W", 7},   {"2W", 14},  {"1M", 30}, {"2M", 61},
                                                     {"3M", 91}, {"6M", 182}, {"1Y", 365}};
  const int64_t target = today + horizon.at(timeframe);
  // Steps back over non-trading days, so a holiday Friday expires on the trading day before.
  auto trading_before = [](int64_t day) {
    while (!Calendar::is_trading_day(day)) --day;
    return day;
  };
  // Weekly horizons take the first Friday (weekday 5) on or after the target.
  if (timeframe == "1W" || timeframe == "2W") {
    int64_t d = target;
    while (weekday(d) != 5) ++d;
    return trading_before(d);
  }
  // Stepping from day 1 to the first Friday and adding two weeks gives the third Friday.
  auto third_friday = [](int year, unsigned month) {
    int64_t d = days_from_civil(year, month, 1);
    while (weekday(d) != 5) ++d;
    return d + 14;
  };
  const CivilDate c = civil_from_days(target);
  // Zero marks "none yet". The third Fridays of the target's month and both neighbours are tried;
  // one less than seven days from today is skipped, and the nearest to the target wins, the
  // earlier on a tie because only a strictly smaller distance replaces it.
  int64_t best = 0;
  for (int shift = -1; shift <= 1; ++shift) {
    int y = c.year;
    int m = static_cast<int>(c.month) + shift;
    // Month arithmetic wraps across years: a shift of -1 from January gives December of the year
    // before.
    if (m < 1) m += 12, --y;
    if (m > 12) m -= 12, ++y;
    const int64_t d = trading_before(third_friday(y, static_cast<unsigned>(m)));
    if (d < today + 7) continue;
    if (best == 0 || std::abs(d - target) < std::abs(best - target)) best = d;
  }
  return best;
}



json build_options(AppCore &app, const OptionsRequest &r) {
  const Instrument &in = *r.instrument;
  const MarketMoment at = app.moment();
  // A spot given in the request is used as is; otherwise the market quote is used, and a missing
  // or non-positive quote is a bad request.
  double spot = r.spot.value_or(0);
  if (!r.spot) {
    try {
      spot = app.market->quote(in, at).price;
    } catch (const std::out_of_range &) {
    }
    if (!(spot > 0)) throw bad_request("No current price for " + in.symbol + ".");
  }
  // Volatility: the stock's 60-session realised volatility (at least 5 %), scaled for "low"
  // (x0.8) and "high" (x1.25), or the figure given.
  const auto realised_daily = realised_daily_volatility(app, in, at, 60);
  // The daily realised figure is annualised and floored at 0.05, so no history or a flat stock
  // still prices with 5% volatility.
  const double realised = std::max(0.05, realised_daily.value_or(0) * std::sqrt(kSessionsPerYear));
  double vol = realised;
  // vol_source records where the volatility came from, for the rationale text.
  std::string vol_source = "60-session realised volatility";
  // An explicit percentage wins over the level; the level scales only the realised figure.
  if (r.vol_percent) {
    vol = *r.vol_percent / 100;
    vol_source = "the volatility given";
  } else if (r.vol_level == "low") {
    vol = realised * 0.8;
    vol_source += " x 0.8 for low";
  } else if (r.vol_level == "high") {
    vol = realised * 1.25;
    vol_source += " x 1.25 for high";
  }
  const std::string &outlook = r.outlook, &appetite = r.appetite, &timeframe = r.timeframe;

  const int64_t today = at.session_day;
  const int64_t expiry = expiration_day(today, timeframe);
  // Time to expiry runs from now to the expiration's session close, in 365-day years; the floor
  // keeps it positive even at or after that close.
  const double years = std::max(1.0 / (kSessionsPerYear * 390),
                                static_cast<double>(Calendar::session_close_ms(expiry) - app.now()) / (365.0 * kMsPerDay));
  const double rate = risk_free_rate(app, at);
  // Any outlook text other than the three named ones selects Volatile, and any appetite other than
  // the two named ones selects Moderate.
  const auto outlook_kind = outlook == "Bullish"   ? quant::Outlook::Bullish
                            : outlook == "Bearish" ? quant::Outlook::Bearish
                            : outlook == "Neutral" ? quant::Outlook::Neutral
                                                   : quant::Outlook::Volatile;
  const auto appetite_kind = appetite == "Conservative" ? quant::RiskAppetite::Conservative
                             : appetite == "Aggressive" ? quant::RiskAppetite::Aggressive
                                                        : quant::RiskAppetite::Moderate;
  const quant::OptionStrategy s = quant::build_strategy(outlook_kind, appetite_kind, spot, rate, vol, years);
  const auto &a = s.analysis;
  // Prices are per share; profits, losses and premiums per contract are these times 100 shares.
  constexpr double kContract = 100;

  json legs = json::array();
  std::string leg_text;
  for (const auto &leg : s.legs) {
    const char *type = leg.type == quant::OptionType::Call ? "Call" : "Put";
    legs.push_back({{"action", leg.buy ? "Buy" : "Sell"},
                    {"qty", leg.quantity},
                    {"strike", leg.strike},
                    {"type", type},
                    {"expiration", date_text(expiry)},
                    {"premium", leg.premium},
                    {"delta", round_to(leg.greeks.delta, 4)}});
    leg_text += (leg_text.empty() ? "" : ", ") + std::string(leg.buy ? "buys" : "sells") + " the " +
                fmt("%g", leg.strike) + " " + (leg.type == quant::OptionType::Call ? "call" : "put") + " at " +
                fmt("%.2f", leg.premium);
  }
  // An empty optional is an unbounded profit or loss and is sent as the text "Unlimited".
  auto money = [&](const std::optional<double> &v) -> json {
    if (!v) return "Unlimited";
    return round_to(*v * kContract, 2);
  };
  json breakeven;
  json breakevens = json::array();
  std::string be_text;
  for (double b : a.breakevens) {
    breakevens.push_back(round_to(b, 2));
    be_text += (be_text.empty() ? "" : " / ") + fmt("%.2f", b);
  }
  // breakeven is a number when there is one breakeven, the values joined with " / " when there are
  // several, and "None" when there are none; breakevens always holds the list.
  if (a.breakevens.size() == 1) breakeven = round_to(a.breakevens[0], 2);
  else breakeven = be_text.empty() ? "None" : be_text;
  // One standard deviation of price by expiry: spot 100, volatility 0.3 and a quarter year give
  // 100 x 0.3 x 0.5 = 15.
  const double move = spot * vol * std::sqrt(years);
  const double days = std::round(years * 365 * 10) / 10;

  std::string text = in.symbol + " at " + fmt("%.2f", spot) + ", volatility " + fmt("%.1f", vol * 100) + "% (" +
                     vol_source + "), " + fmt("%g", days) + " days to the " + date_text(expiry) +
                     " expiration: one expected move is about " + fmt("%.2f", move) + ". ";
  // A net_premium of zero or more is described as a debit paid, a negative one as a credit
  // received.
  text += "For a " + to_lower(outlook) + " view with " + to_lower(appetite) + " risk, the " + s.name + " " + leg_text +
          (a.net_premium >= 0 ? ", a net debit of " : ", a net credit of ") + fmt("%.2f", std::abs(a.net_premium)) +
          " a share (" + quant::format_amount(std::abs(a.net_premium) * kContract) + " a contract). ";
  text += "At expiration it gains at most " +
          (a.max_profit ? quant::format_amount(*a.max_profit * kContract) : std::string("without limit")) +
          " and loses at most " + (a.max_loss ? quant::format_amount(*a.max_loss * kContract) : std::string("without limit")) +
          " a contract" + (be_text.empty() ? "" : ", breaking even at " + be_text) + ". ";
  text += "Under Black-Scholes at the 2-year Treasury rate of " + fmt("%.2f", rate * 100) +
          "%, the chance of a profit at expiration is " + fmt("%.0f", a.probability_of_profit * 100) +
          "%. Greeks are for the whole position per share: delta " + fmt("%.2f", a.greeks.delta) + ", theta " +
          fmt("%.3f", a.greeks.theta) + " a day, vega " + fmt("%.3f", a.greeks.vega) + " per volatility point.";

  return {{"symbol", in.symbol},
          {"strategyName", s.name},
          {"outlook", outlook},
          {"riskTolerance", appetite},
          {"legs", legs},
          {"maxProfit", money(a.max_profit)},
          {"maxLoss", money(a.max_loss)},
          {"breakeven", breakeven},
          {"breakevens", breakevens},
          {"probabilityOfProfit", round_to(a.probability_of_profit * 100, 1)},
          {"netPremium", round_to(a.net_premium, 2)},
          {"contractSize", kContract},
          {"greeks",
           {{"delta", round_to(a.greeks.delta, 4)},
            {"gamma", round_to(a.greeks.gamma, 4)},
            {"theta", round_to(a.greeks.theta, 4)},
            {"vega", round_to(a.greeks.vega, 4)},
            {"rho", round_to(a.greeks.rho, 4)}}},
          {"spot", round_to(spot, 2)},
          {"volatility", round_to(vol * 100, 2)},
          {"riskFreeRate", round_to(rate * 100, 3)},
          {"expiration", date_text(expiry)},
          {"daysToExpiration", days},
          {"rationale", text}};
}

// Canonical text of a parsed request, for the cache key.
std::string key_of(const std::vector<std::string> &parts) {
  // Each part is followed by "|", so neighbouring parts cannot run together in the key.
  std::string k;
  for (const auto &p : parts) k += p + "|";
  return k;
}

} // namespace

void register_ai_trading_routes(AppCore &app) {
  app.route("POST", "/api/ai/portfolio-optimization", Access::User, [&app](RequestCtx &c) {
    // Imports are brought up to date before the request is parsed against the market.
    app.sync_imports();
    const PortfolioRequest r = parse_portfolio(*app.market, parse_json_body(c.req, app.config.json_body_limit));
    std::vector<std::string> parts{"portfolio", r.risk_level, r.goal};
    for (const auto &h : r.holdings) parts.push_back(h->symbol);
    // Numbers enter the key with %.17g, which round-trips a double, so requests differing in any
    // bit get separate entries.
    for (double w : r.weights) parts.push_back(fmt("%.17g", w));
    send_analysis(app, c, key_of(parts), AnswerForm::Envelope, [&] { return optimise(app, r); });
  });

  app.route("POST", "/api/ai/risk", Access::User, [&app](RequestCtx &c) {
    app.sync_imports();
    const RiskRequest r = parse_risk(*app.market, parse_json_body(c.req, app.config.json_body_limit));
    const quant::TradePlan &p = r.plan;
    // Risk answers are sent in the Plain form, the others in the Envelope form.
    const std::string key = key_of({"risk", r.instrument->symbol, r.tolerance, fmt("%.17g", p.capital), fmt("%.17g", p.entry),
                                    fmt("%.17g", p.target), fmt("%.17g", p.stop)});
    send_analysis(app, c, key, AnswerForm::Plain, [&] { return assess_risk(app, r); });
  });

  app.route("POST", "/api/ai/pattern-recognition", Access::User, [&app](RequestCtx &c) {
    app.sync_imports();
    const PatternRequest r = parse_patterns(*app.market, parse_json_body(c.req, app.config.json_body_limit));
    std::vector<std::string> parts{"patterns", r.instrument->symbol, r.timeframe};
    // Wanted kinds enter the key in request order, so the same set listed differently is cached
    // separately.
    for (auto k : r.wanted) parts.push_back(quant::pattern_name(k));
    send_analysis(app, c, key_of(parts), AnswerForm::Envelope,
                  [&] { return scan_patterns(app, *r.instrument, r.timeframe, r.wanted); });
  });

  app.route("POST", "/api/ai/options-strategy", Access::User, [&app](RequestCtx &c) {
    app.sync_imports();
    const OptionsRequest r = parse_options(*app.market, parse_json_body(c.req, app.config.json_body_limit));
    // An absent spot keys as "market" so it cannot clash with a given price; an absent volatility
    // percentage keys as an empty part.
    const std::string key = key_of({"options", r.instrument->symbol, r.outlook, r.appetite, r.timeframe,
                                    r.spot ? fmt("%.17g", *r.spot) : "market", r.vol_level,
                                    r.vol_percent ? fmt("%.17g", *r.vol_percent) : ""});
    send_analysis(app, c, key, AnswerForm::Envelope, [&] { return build_options(app, r); });
  });
}

} // namespace orv
