#pragma once
// The signal engine: scanners over the simulated market (breakouts, breakdowns, volume spikes,
// large moves with their headlines, momentum extremes, insider clusters, block trades), the
// dashboard's top pick and the market regime of the S&P 500.
#include "market/content.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace orv {

struct TerminalSignal {
  std::string id;
  std::string stream; // "neural", "flow" or "sentiment"
  std::string type;   // "CRITICAL", "ALPHA", "WARNING", "INFO"
  std::string symbol;
  std::string summary;
  std::string detail;
  double confidence = 0;
  int64_t timestamp_ms = 0;
  std::string source_label;
  std::string source_url;
  nlohmann::json to_json() const;
};

struct TerminalScan {
  std::vector<TerminalSignal> signals; // newest first
  double latency_ms = 0;
  int scanners = 0;
  int64_t processed_24h = 0;
};

class SignalEngine {
public:
  SignalEngine(Market &market, Content &content) : market_(market), content_(content) {}

  TerminalScan scan(const MarketMoment &at);
  nlohmann::json top_pick(const MarketMoment &at);
  nlohmann::json regime(const MarketMoment &at);
  // Stocks of the universe (funds left out) above their 50-day average, and how many were
  // counted (those with 50 sessions of history).
  std::pair<int, int> breadth(const MarketMoment &at);

  static constexpr int kScanners = 7;

private:
  Market &market_;
  Content &content_;
};

} // namespace orv
