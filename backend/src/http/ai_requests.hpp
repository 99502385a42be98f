#pragma once
// What the market analysis endpoints accept: their request bodies and query values, read and
// checked. Every fault is an ApiError with status 400 (404 for a symbol the market does not
// know), never another exception.
#include "http/errors.hpp"
#include "market/market.hpp"
#include "quant/predictor.hpp"
#include "quant/sentiment.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::ai {

inline constexpr const char *kBotId = "stock-predictor-v1";

// An optional text field of a body object: nullopt when absent or null; 400 when not text, blank
// or longer than `max_length` (after trimming, which the answer is).
std::optional<std::string> text_field(const nlohmann::json &body, const char *name, size_t max_length);

// "short", "medium" or "long" in any case; medium when absent.
quant::Horizon read_horizon(const std::optional<std::string> &text);

struct PredictorRequest {
  std::shared_ptr<const Instrument> instrument;
  quant::Horizon horizon = quant::Horizon::Medium;
};
// {symbol, timeframe}
PredictorRequest read_predictor_request(const nlohmann::json &body, const Market &market);

struct NewsWindowChoice {
  const char *name; // "24h" or "7d", as sent
  quant::NewsWindow window;
  int sessions; // sessions of news to read for it
};
// "24h" (when absent) or "7d", in any case.
NewsWindowChoice read_news_window(const std::optional<std::string> &text);
// {timeframe}
NewsWindowChoice read_news_request(const nlohmann::json &body);

struct IndexChoice {
  const char *name, *symbol; // "S&P 500", "SPY"
};
struct Lookback {
  const char *name;      // "1M"
  const char *words;     // "month": "the last ...", "the next ..."
  const char *adjective; // "one-month": "... windows"
  size_t sessions;
};
struct RegimeRequest {
  const IndexChoice *index;
  const Lookback *lookback;
};
// {marketIndex, timeframe}: one of the four indices (by name or fund symbol) and 1M, 3M (when
// absent), 6M or 1Y.
RegimeRequest read_regime_request(const nlohmann::json &body);

struct SectorFund {
  const char *sector, *symbol; // "Technology", "XLK"
};
std::span<const SectorFund> sector_funds();
struct RotationRequest {
  const Lookback *lookback;
  std::vector<const SectorFund *> held; // each once, in the order given
};
// {currentSectors, timeframe}: sector names or fund symbols (any case) and 1W, 1M (when absent),
// 3M, 6M or 1Y.
RotationRequest read_rotation_request(const nlohmann::json &body);

} // namespace orv::ai
