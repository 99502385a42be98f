/*
 * Reads and checks the JSON bodies of the four trading analyses, turning every fault it finds into
 * a bad_request with a message meant for the user. Small readers each handle one value: text_field
 * trims and caps strings, number_field accepts a number or numeric text, choice_field maps loose
 * spellings onto a fixed list, and known_symbol normalises a ticker and looks it up in the market.
 * Each parse_ function first calls object_body, then reads its fields in a fixed order, so the
 * first faulty field decides the message. They return plain request structs that hold the
 * instruments found.
 */
#include "http/trading_requests.hpp"
#include "util/format.hpp"

#include "market/universe.hpp"
#include "util/csv.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

namespace orv::trading {

namespace {

// Short alias, used to write the weight sum with one decimal in the portfolio error message.
constexpr auto fmt = util::format_number;

} // namespace

const json &object_body(const json &body) {
  // Every parser calls this first, so a list, string or number body is refused with one clear
  // message before any field is looked up; the returned reference only allows chaining.
  if (!body.is_object()) throw bad_request("The request body must be a JSON object.");
  return body;
}

// A text field (or `fallback` when absent or null).
std::string text_field(const json &body, const char *name, size_t max_len, const std::string &fallback) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw bad_request(std::string("Field '") + name + "' must be a string.");
  // Trimming comes before the length check, so surrounding blanks never count toward max_len; text
  // of only blanks comes back empty rather than as the fallback, and callers treat that empty
  // result as missing.
  std::string v = trim(it->get<std::string>());
  if (v.size() > max_len)
    throw bad_request(std::string("Field '") + name + "' is longer than " + std::to_string(max_len) + " characters.");
  return v;
}

// A number given as a JSON number or as numeric text; none when absent, null or empty text.
std::optional<double> number_field(const json &body, const char *name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  double v = 0;
  if (it->is_number()) {
    v = it->get<double>();
  } else if (it->is_string()) {
    const std::string t = trim(it->get<std::string>());
    if (t.empty()) return std::nullopt;
    // stod must consume the whole trimmed text: '12abc' stops after 2 of 5 characters and is
    // refused, while text stod cannot read at all, or whose value is out of range, throws and
    // becomes used = 0, so it is refused the same way.
    size_t used = 0;
    try {
      v = std::stod(t, &used);
    } catch (...) {
      used = 0;
    }
    if (used != t.size()) throw bad_request(std::string("Field '") + name + "' must be a number.");
  } else {
    throw bad_request(std::string("Field '") + name + "' must be a number.");
  }
  // Catches text such as 'inf' or 'nan', which stod reads in full, so no infinite or NaN value
  // leaves this reader.
  if (!std::isfinite(v)) throw bad_request(std::string("Field '") + name + "' must be a finite number.");
  return v;
}

std::shared_ptr<const Instrument> known_symbol(const Market &market, const std::string &raw, const char *field) {
  // Blanks and case are normalised first, so ' aapl ' is looked up as 'AAPL' and the error echoes
  // that form.
  const std::string symbol = to_upper(trim(raw));
  if (symbol.empty()) throw bad_request(std::string("Field '") + field + "' is required.");
  // valid_symbol screens the text before any market lookup; malformed text gets the same
  // unknown-symbol message as a well-formed symbol the market lacks.
  auto in = valid_symbol(symbol) ? market.instrument(symbol) : nullptr;
  if (!in) throw bad_request("Unknown symbol '" + symbol + "'.");
  return in;
}

// One of `choices` compared without regard to case and blanks; the choice as listed.
std::string choice_field(const json &body, const char *name, const std::vector<std::string> &choices,
                         const std::string &fallback) {
  // The given text is capped at 40 characters; empty or blank text returns the fallback without
  // checking it, which lets a caller pass an empty fallback to detect absence.
  const std::string given = text_field(body, name, 40);
  if (given.empty()) return fallback;
  // Drops spaces, underscores and hyphens and lowercases the rest, so 'max_sharpe', 'MAX-SHARPE'
  // and 'Max Sharpe' all fold to 'maxsharpe'.
  auto fold = [](const std::string &s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '_' && c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  for (const auto &c : choices)
    if (fold(c) == fold(given)) return c;
  std::string list;
  // Builds the readable list of choices: {Low, Medium, High} becomes 'Low, Medium or High'.
  for (size_t i = 0; i < choices.size(); ++i) list += (i ? (i + 1 == choices.size() ? " or " : ", ") : "") + choices[i];
  throw bad_request(std::string("Field '") + name + "' must be " + list + ".");
}

PortfolioRequest parse_portfolio(const Market &market, const json &body) {
  object_body(body);
  PortfolioRequest r;
  auto h = body.find("holdings");
  if (h == body.end() || h->is_null()) throw bad_request("At least one ticker is required");
  if (!h->is_array()) throw bad_request("Field 'holdings' must be a list of ticker symbols.");
  // The cap counts raw entries, blank ones included, before any is skipped.
  if (h->size() > 50) throw bad_request("Optimise at most 50 holdings at once.");
  std::set<std::string> seen;
  for (const auto &item : *h) {
    if (!item.is_string()) throw bad_request("Field 'holdings' must be a list of ticker symbols.");
    // Blank entries are skipped rather than refused, so an empty form row does no harm.
    if (trim(item.get<std::string>()).empty()) continue;
    auto in = known_symbol(market, item.get<std::string>(), "holdings");
    // Duplicates are found after normalisation, so 'aapl' and 'AAPL' count as the same holding.
    if (!seen.insert(in->symbol).second) throw bad_request("Holding '" + in->symbol + "' is listed twice.");
    r.holdings.push_back(in);
  }
  // An all-blank list ends with the ticker-required message; a list with only one real symbol gets
  // the two-holdings message.
  if (r.holdings.empty()) throw bad_request("At least one ticker is required");
  if (r.holdings.size() < 2) throw bad_request("Optimisation needs at least two different holdings.");
  auto w = body.find("weights");
  if (w != body.end() && !w->is_null()) {
    if (!w->is_array()) throw bad_request("Field 'weights' must be a list of numbers (percent).");
    double sum = 0;
    for (const auto &item : *w) {
      // Unlike number_field, weights must be JSON numbers; numeric text is refused here.
      if (!item.is_number() || !std::isfinite(item.get<double>()))
        throw bad_request("Field 'weights' must be a list of numbers (percent).");
      const double v = item.get<double>();
      if (v < 0) throw bad_request("Weights cannot be negative.");
      r.weights.push_back(v);
      sum += v;
    }
    // Compared with the holdings left after blank entries were skipped.
    if (r.weights.size() != r.holdings.size()) throw bad_request("Number of weights must match number of tickers");
    // The page writes each weight with one decimal, so its own rounding may leave the sum up to
    // 0.05 per weight from 100 (three equal holdings give 99.9, six give 100.2): such a sum (at
    // least 0.1 off) is accepted, with room for binary rounding, and the weights are scaled to 100.
    const double tolerance = std::max(0.1, 0.05 * static_cast<double>(r.weights.size())) + 1e-6;
    // Worked numbers: two weights give a tolerance of 0.1 (plus 1e-6), three give 0.15 and six
    // give 0.3, so a sum of 99.9 passes with three holdings while 99.8 does not.
    if (std::abs(sum - 100) > tolerance)
      throw bad_request("Weights must sum to 100% (currently " + fmt("%.1f", sum) + "%)");
  }
  // Defaults apply only when the field is absent, null or blank; a value that is given but not
  // listed is a 400.
  r.risk_level = choice_field(body, "riskLevel", {"Low", "Medium", "High"}, "Medium");
  r.goal = choice_field(body, "optGoal", {"Max Sharpe", "Min Volatility", "Max Return"}, "Max Sharpe");
  return r;
}

RiskRequest parse_risk(const Market &market, const json &body) {
  object_body(body);
  // An empty symbol gets its own message here, before known_symbol could give the generic
  // required-field one.
  const std::string raw_symbol = text_field(body, "symbol", 16);
  if (raw_symbol.empty()) throw bad_request("Symbol is required");
  RiskRequest r;
  r.instrument = known_symbol(market, raw_symbol, "symbol");
  // Each of the four numbers is required; absent, null or blank text raises the message passed in,
  // checked in the order capital, entry, target, stop.
  auto required = [&](const char *name, const char *missing) {
    auto v = number_field(body, name);
    if (!v) throw bad_request(missing);
    return *v;
  };
  quant::TradePlan &plan = r.plan;
  plan.capital = required("capital", "Account capital is required");
  plan.entry = required("entryPrice", "Entry price is required");
  plan.target = required("targetPrice", "Target price is required");
  plan.stop = required("stopLoss", "Stop loss is required");
  // Only upper bounds are checked here; signs and the relation between entry, target and stop are
  // left to size_position below.
  if (plan.capital > 1e12 || plan.entry > 1e9 || plan.target > 1e9 || plan.stop > 1e9)
    throw bad_request("Prices and capital are too large.");
  r.tolerance = choice_field(body, "riskTolerance", {"low", "medium", "high"}, "medium");
  // choice_field returns the listed lowercase spelling, so 'HIGH' arrives as 'high' and maps to
  // High; the only other values possible here are 'low' and 'medium'.
  plan.tolerance = r.tolerance == "low"    ? quant::RiskTolerance::Low
                   : r.tolerance == "high" ? quant::RiskTolerance::High
                                           : quant::RiskTolerance::Medium;
  // The plan's own refusals (stop on the wrong side, equal prices...) come before any work.
  const auto sized = quant::size_position(plan);
  // size_position yields either a sizing or a refusal string; the sizing is discarded, and only a
  // refusal matters here, becoming the 400 message.
  if (const auto *refusal = std::get_if<std::string>(&sized)) throw bad_request(*refusal);
  return r;
}

PatternRequest parse_patterns(const Market &market, const json &body) {
  object_body(body);
  PatternRequest r;
  // An absent or blank symbol reaches known_symbol as empty text and is refused as required.
  r.instrument = known_symbol(market, text_field(body, "symbol", 16), "symbol");
  r.timeframe = choice_field(body, "timeframe", {"1D", "1W", "1M"}, "1D");
  auto sel = body.find("selectedPatterns");
  // A missing list and an empty list share one message; a value that is not a list, or a list of
  // more than 32 names, is refused as malformed.
  if (sel == body.end() || sel->is_null() || (sel->is_array() && sel->empty()))
    throw bad_request("Select at least one pattern");
  if (!sel->is_array() || sel->size() > 32) throw bad_request("Field 'selectedPatterns' must be a list of pattern names.");
  for (const auto &item : *sel) {
    if (!item.is_string()) throw bad_request("Field 'selectedPatterns' must be a list of pattern names.");
    const auto kind = quant::parse_pattern(item.get<std::string>());
    if (!kind) {
      std::string names;
      for (auto k : quant::all_patterns()) names += std::string(names.empty() ? "" : ", ") + quant::pattern_name(k);
      // The echoed name is cut to 40 characters, and the message lists every known pattern joined
      // with commas.
      throw bad_request("Unknown pattern '" + item.get<std::string>().substr(0, 40) + "'; the patterns are " + names + ".");
    }
    // Repeats are dropped and the first position is kept; a linear search is enough for at most 32
    // names.
    if (std::find(r.wanted.begin(), r.wanted.end(), *kind) == r.wanted.end()) r.wanted.push_back(*kind);
  }
  return r;
}

OptionsRequest parse_options(const Market &market, const json &body) {
  object_body(body);
  OptionsRequest r;
  r.instrument = known_symbol(market, text_field(body, "symbol", 16), "symbol");
  // The empty fallback is how absence is detected, since no listed outlook is empty.
  r.outlook = choice_field(body, "outlook", {"Bullish", "Bearish", "Neutral", "Volatile"}, "");
  if (r.outlook.empty()) throw bad_request("Field 'outlook' is required: Bullish, Bearish, Neutral or Volatile.");
  r.appetite = choice_field(body, "riskTolerance", {"Conservative", "Moderate", "Aggressive"}, "Moderate");
  r.timeframe = choice_field(body, "timeframe", {"1W", "2W", "1M", "2M", "3M", "6M", "1Y"}, "1M");
  if (auto given = number_field(body, "currentPrice")) {
    // Accepted prices lie in (0, 1e7]; when the field is absent, spot stays empty.
    if (*given <= 0 || *given > 1e7) throw bad_request("Field 'currentPrice' must be a price above 0.");
    r.spot = *given;
  }
  // "low", "medium" or "high", or an annual volatility in percent (a number or numeric text).
  auto iv = body.find("impliedVol");
  if (iv != body.end() && !iv->is_null()) {
    bool numeric = iv->is_number();
    if (iv->is_string()) {
      const std::string t = trim(iv->get<std::string>());
      // Text counts as numeric by its first character alone: '25' and '.5' go to number_field and
      // 'high' goes to the choices, while '25%' counts as numeric and is then refused by
      // number_field.
      numeric = !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+' || t[0] == '.');
    }
    if (numeric) {
      // number_field cannot return none here, because only a JSON number or non-empty text leads
      // to this branch.
      const auto pct = number_field(body, "impliedVol");
      if (*pct <= 0) throw bad_request("Field 'impliedVol' must be above 0 (annual volatility in percent).");
      if (*pct > 500) throw bad_request("Field 'impliedVol' must be at most 500 (annual volatility in percent).");
      r.vol_percent = *pct;
      // Clearing the level marks that a figure was given, so vol_level and vol_percent never both
      // carry a value.
      r.vol_level.clear();
    } else {
      // Blank text lands here too and yields the 'medium' fallback; a JSON boolean or list is
      // refused by text_field as not a string.
      r.vol_level = choice_field(body, "impliedVol", {"low", "medium", "high"}, "medium");
    }
  }
  return r;
}

} // namespace orv::trading
