// The workspace assistant: the request body, then the whole answer built from it (the question
// read for symbols and figures, the grid searched for room, the page's context read as a
// fundamentals record). An accepted request must always get an answer.
#include "assistant/assistant.hpp"
#include "http/assistant_request.hpp"
#include "json_body.hpp"

#include <cmath>
#include <set>

namespace {

namespace as = orv::assistant;

// A small market: a few symbols with a gently moving history.
class SmallMarket final : public as::MarketData {
public:
  bool known(const std::string &s) override { return kKnown.count(s) > 0; }
  std::optional<as::DailySeries> daily(const std::string &symbol, int sessions) override {
    if (!known(symbol) || sessions < 0) return std::nullopt;
    as::DailySeries s;
    s.symbol = symbol;
    s.name = symbol + " Inc.";
    for (int i = 0; i < std::min(sessions, 400); ++i) {
      const double c = 100 * (1 + 0.03 * std::sin(i * 0.5 + static_cast<double>(symbol.size())));
      s.days.push_back(20'000 + i);
      s.close.push_back(c);
      s.high.push_back(c * 1.01);
      s.low.push_back(c * 0.99);
    }
    return s;
  }
  std::pair<double, std::string> risk_free_rate() override { return {4.0, "fixture rate"}; }
  as::Fundamentals fundamentals(const std::string &) override { return {}; }
  std::vector<as::ActiveCall> active_calls(const std::string &) override {
    return {{"someone", "BUY", 95, 120, 90, "MEDIUM", 1772643600000}};
  }
  std::vector<as::ScannerNote> scanner_notes(const std::string &) override {
    return {{"ALPHA", "Volume surge", 0.8, 1772643600000}};
  }

private:
  const std::set<std::string> kKnown{"AAPL", "MSFT", "SPY", "TLT", "NVDA"};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto body = orv::fuzz::read_body(data, size);
  if (!body) return 0;
  as::Request request;
  if (!orv::fuzz::accepts([&] { request = orv::read_assistant_request(*body); })) return 0;
  (void)as::fundamentals_from_json(request.context);
  SmallMarket market;
  const as::Reply reply = as::answer(request, market);
  (void)reply.to_json().dump(-1, ' ', false, orv::json::error_handler_t::replace);
  return 0;
}
