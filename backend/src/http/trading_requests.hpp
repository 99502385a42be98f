#pragma once
// What the trading analyses accept: the request bodies of portfolio optimisation, position sizing,
// the pattern scan and option strategies, read and checked against the market's symbols. Every
// fault is an ApiError with status 400, never another exception.
#include "http/errors.hpp"
#include "market/market.hpp"
#include "quant/patterns.hpp"
#include "quant/risk.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {
using json = nlohmann::json;
}

namespace orv::trading {

// Field readers shared by the four requests.
const json &object_body(const json &body);
// A text field (or `fallback` when absent or null), trimmed; 400 when not text or too long.
std::string text_field(const json &body, const char *name, size_t max_len, const std::string &fallback = "");
// A number given as a JSON number or as numeric text; none when absent, null or empty text.
std::optional<double> number_field(const json &body, const char *name);
// A symbol of the market, in any case; 400 when empty or unknown.
std::shared_ptr<const Instrument> known_symbol(const Market &market, const std::string &raw, const char *field);
// One of `choices` compared without regard to case and blanks; the choice as listed.
std::string choice_field(const json &body, const char *name, const std::vector<std::string> &choices,
                         const std::string &fallback);

struct PortfolioRequest {
  std::vector<std::shared_ptr<const Instrument>> holdings;
  std::vector<double> weights; // percent, as sent; empty when not sent
  std::string risk_level, goal;
};
// {holdings, weights?, riskLevel?, optGoal?}
PortfolioRequest parse_portfolio(const Market &market, const json &body);

struct RiskRequest {
  std::shared_ptr<const Instrument> instrument;
  quant::TradePlan plan;
  std::string tolerance;
};
// {symbol, capital, entryPrice, targetPrice, stopLoss, riskTolerance?}; the plan's own refusals
// (a stop on the wrong side, equal prices...) are 400s too.
RiskRequest parse_risk(const Market &market, const json &body);

struct PatternRequest {
  std::shared_ptr<const Instrument> instrument;
  std::string timeframe;
  std::vector<quant::PatternKind> wanted; // each once, in the order given
};
// {symbol, timeframe?, selectedPatterns}
PatternRequest parse_patterns(const Market &market, const json &body);

struct OptionsRequest {
  std::shared_ptr<const Instrument> instrument;
  std::string outlook, appetite, timeframe;
  std::optional<double> spot;        // the price given, else the market's
  std::string vol_level = "medium";  // "low", "medium", "high", or empty when a figure is given
  std::optional<double> vol_percent; // a figure given
};
// {symbol, outlook, riskTolerance?, timeframe?, currentPrice?, impliedVol?}
OptionsRequest parse_options(const Market &market, const json &body);

} // namespace orv::trading
