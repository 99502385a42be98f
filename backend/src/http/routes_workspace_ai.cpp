// The workspace assistant, POST "/api/workspace/ai": reads the request, hands the assistant the
// reference market, and answers the cells, charts and chat reply it builds.
//
// Body: {query: text, grid: cells map, messages: chat history, context: object}. `query` is
// required; `grid` tells the assistant where the sheet has room; `context` carries what the page
// that sent the user passed on (the stock page's fundamentals record and price). Answer: the
// envelope with `data` {updates: [{id, value, style}], message, charts: [{id, title, type, range}]}.
#include "assistant/assistant.hpp"
#include "auth/crypto.hpp"
#include "http/app.hpp"
#include "http/assistant_request.hpp"
#include "util/csv.hpp"
#include "util/log.hpp"

#include <algorithm>
#include <chrono>

namespace orv {

namespace {

// The reference market as the assistant sees it.
class ServerMarketData final : public assistant::MarketData {
public:
  explicit ServerMarketData(AppCore &app) : app_(app), at_(app.moment()) {}

  bool known(const std::string &symbol) override { return valid_symbol(symbol) && app_.market->instrument(symbol) != nullptr; }

  std::optional<assistant::DailySeries> daily(const std::string &symbol, int sessions) override {
    auto in = instrument(symbol);
    if (!in || sessions < 1) return std::nullopt;
    // Calendar days enough for the sessions asked for, weekends and holidays included.
    const int64_t from = at_.session_day - (sessions * 7) / 5 - 12;
    std::vector<Bar> bars;
    Quote quote;
    try {
      bars = app_.market->daily_at(*in, from, at_);
      quote = app_.market->quote(*in, at_);
    } catch (const std::out_of_range &) {
      return std::nullopt; // an imported symbol without prices at this time
    }
    if (bars.empty()) return std::nullopt;
    if (bars.size() > static_cast<size_t>(sessions)) bars.erase(bars.begin(), bars.end() - sessions);
    assistant::DailySeries s;
    s.symbol = in->symbol;
    s.name = in->name;
    s.sector = in->sector;
    s.fund = in->etf;
    s.change_percent = quote.percent_change;
    for (const auto &b : bars) {
      s.days.push_back(b.day);
      s.high.push_back(b.h);
      s.low.push_back(b.l);
      s.close.push_back(b.c);
    }
    return s;
  }

  std::pair<double, std::string> risk_free_rate() override {
    const json yields = app_.content->macro(at_);
    for (const auto &y : yields)
      if (y.value("symbol", "") == "US2Y" && y.contains("price") && y["price"].is_number())
        return {y["price"].get<double>(), y.value("name", "US 2-Year Treasury") + " yield"};
    return {4.0, "assumed"};
  }

  assistant::Fundamentals fundamentals(const std::string &symbol) override {
    auto in = instrument(symbol);
    if (!in) return {};
    try {
      return assistant::fundamentals_from_json(app_.content->fundamentals(*in, at_));
    } catch (const std::out_of_range &) {
      return {};
    }
  }

  std::vector<assistant::ActiveCall> active_calls(const std::string &symbol) override {
    std::vector<assistant::ActiveCall> out;
    for (const auto &c : app_.calls->feed(500)) {
      if (c.status != "ACTIVE" || c.in.symbol != symbol) continue;
      out.push_back({c.author, c.in.call_type, c.in.entry_price, c.in.target_price, c.in.stop_loss, c.in.time_horizon,
                     c.created_at});
    }
    return out;
  }

  std::vector<assistant::ScannerNote> scanner_notes(const std::string &symbol) override {
    auto scan = app_.scan_cache.get(app_.cache_key(), [this] { return app_.signals->scan(at_); });
    std::vector<assistant::ScannerNote> out;
    for (const auto &s : scan->signals)
      if (s.symbol == symbol) out.push_back({s.type, s.summary, s.confidence, s.timestamp_ms});
    return out;
  }

private:
  std::shared_ptr<const Instrument> instrument(const std::string &symbol) {
    return valid_symbol(symbol) ? app_.market->instrument(symbol) : nullptr;
  }

  AppCore &app_;
  MarketMoment at_;
};

} // namespace

void register_workspace_ai_routes(AppCore &app) {
  app.route("POST", "/api/workspace/ai", Access::User, [&app](RequestCtx &c) {
    // The request carries the whole grid and chat, so it may be as large as a workspace save.
    const json body = parse_json_body(c.req, app.config.workspace_body_limit);
    assistant::Request request = read_assistant_request(body);
    request.chart_id_prefix = "chart-" + std::to_string(app.now()) + "-" + crypto::random_hex(4);
    app.sync_imports();
    ServerMarketData market(app);
    const auto started = std::chrono::steady_clock::now();
    const assistant::Reply reply = assistant::answer(request, market);
    Log::debug("assistant.answered",
               {{"intent", assistant::intent_name(reply.intent)},
                {"updates", reply.updates.size()},
                {"ms", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()}});
    send_json(c.res, envelope(reply.to_json()));
  });
}

} // namespace orv
