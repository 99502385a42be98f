#pragma once
// The workspace assistant: a rule-based model builder. It reads what the user asks for, takes the
// prices and figures it needs from the market, and answers with the cells (values, formulas of
// the grid's formula language, styles) and charts of a working model plus a chat reply saying
// what was built and which cells to change. Requests it cannot read get a reply listing what it
// can build and no cells.
//
// Everything here is a pure function of the request and the market data handed in.
#include "assistant/request.hpp"
#include "assistant/sheet.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::assistant {

// Daily history of one instrument, oldest first; the last close is the current price.
struct DailySeries {
  std::string symbol;
  std::string name;
  std::string sector;
  bool fund = false;
  std::vector<int64_t> days; // days since the epoch
  std::vector<double> high, low, close;
  double change_percent = 0; // today's move
};

// What a fundamentals record says (all optional: funds and unprofitable companies lack some).
struct Fundamentals {
  std::string name;
  std::string sector;
  std::optional<double> pe, eps, beta, high_52w, low_52w, dividend_yield, market_cap_m;
};

// Reads a fundamentals record as the backend answers it (and as the stock page passes it on):
// `name`, `sector`, `marketCap`, `valuation.peRatio`, `priceStats.{eps, beta, high52Week,
// low52Week, dividendYield}`. Anything missing, not finite or of the wrong kind is left out.
Fundamentals fundamentals_from_json(const nlohmann::json &record);

struct ActiveCall {
  std::string author;
  std::string direction; // BUY, SELL or HOLD
  double entry = 0, target = 0, stop = 0;
  std::string horizon;
  int64_t created_ms = 0;
};

struct ScannerNote {
  std::string type; // CRITICAL, ALPHA, WARNING, INFO
  std::string summary;
  double confidence = 0;
  int64_t timestamp_ms = 0;
};

// Where the market data comes from (the reference market in the server, a fixture in tests).
class MarketData {
public:
  virtual ~MarketData() = default;
  virtual bool known(const std::string &symbol) = 0;
  // The last `sessions` daily bars (fewer when the history is shorter); nullopt when unknown.
  virtual std::optional<DailySeries> daily(const std::string &symbol, int sessions) = 0;
  // Yearly risk-free rate in percent and what it is ("US 2-Year Treasury").
  virtual std::pair<double, std::string> risk_free_rate() = 0;
  virtual Fundamentals fundamentals(const std::string &symbol) = 0;
  // Public calls on the symbol that are still active, newest first.
  virtual std::vector<ActiveCall> active_calls(const std::string &symbol) = 0;
  // The signal scanners' recent notes on the symbol, newest first.
  virtual std::vector<ScannerNote> scanner_notes(const std::string &symbol) = 0;
};

struct Request {
  std::string query;
  nlohmann::json grid = nlohmann::json::object();    // the workspace cells as they stand
  nlohmann::json context = nlohmann::json::object(); // what the page that sent the user passed on
  std::string chart_id_prefix = "chart";             // charts get ids prefix-1, prefix-2, ...
};

struct Reply {
  nlohmann::json updates = nlohmann::json::array(); // [{id, value, style}]
  std::string message;
  nlohmann::json charts = nlohmann::json::array(); // [{id, title, type, range}]
  Intent intent = Intent::Unknown;
  nlohmann::json to_json() const;
};

Reply answer(const Request &request, MarketData &market);

} // namespace orv::assistant
