#pragma once
// Reading a request to the workspace assistant: what the user asks to build, for which symbols,
// and the figures they gave ("2% risk", "$50k capital", "60/40", "last 30 days", "10/30").
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::assistant {

enum class Intent {
  PositionSizing, // position size from capital, risk and a stop
  Crossover,      // moving-average crossover on recent closes
  Volatility,     // historical volatility of daily returns
  Sharpe,         // Sharpe ratio of a two-asset portfolio
  Options,        // Black-Scholes option values
  Signals,        // a symbol's active community signals and scanner notes
  SymbolModel,    // market data and a trade plan for a symbol
  Unknown,
};

const char *intent_name(Intent intent);

struct ParsedRequest {
  Intent intent = Intent::Unknown;
  // Known symbols in the order they appear, each once.
  std::vector<std::string> symbols;
  // Tokens written like tickers (upper case) that the market does not know.
  std::vector<std::string> unknown_symbols;
  std::optional<double> capital;      // dollars
  std::optional<double> risk_percent; // per trade
  std::optional<double> strike;
  std::optional<int> days;            // a window ("last 30 days") or a time to expiry
  std::optional<std::pair<int, int>> windows;    // fast/slow averages ("10/30")
  std::optional<std::pair<double, double>> weights; // portfolio weights in percent ("60/40")
};

// `known` answers whether an upper-case symbol is in the market's universe.
ParsedRequest parse_request(std::string_view text, const std::function<bool(const std::string &)> &known);

} // namespace orv::assistant
