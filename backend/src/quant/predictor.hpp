#pragma once
// The stock predictor: trend (moving-average crossover and slope), momentum (rate of change and
// RSI) and volume (the share traded on up days) scored in units of the stock's own volatility,
// combined into a bias, a confidence from a stated rule and an expected change over the horizon;
// volatility, ATR and drawdown feed the risks. Key factors, risks and a Markdown outlook quote
// the figures. Pure: the same history gives the same prediction.
#include "quant/indicators.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::quant {

// Daily sessions, oldest first, all columns of equal length.
struct PriceHistory {
  std::vector<int64_t> day; // days since the epoch
  Series open, high, low, close, volume;
};

enum class Horizon { Short, Medium, Long };
std::optional<Horizon> parse_horizon(std::string_view text); // "short", "medium", "long", any case
const char *horizon_name(Horizon h);                         // "short", "medium", "long"

struct HorizonSettings {
  size_t fast, slow;  // moving averages
  size_t roc;         // rate-of-change span
  size_t slope_span;  // values of the fast average the slope is fitted over
  size_t sessions;    // the horizon of the expected change
};
HorizonSettings horizon_settings(Horizon h);

inline constexpr double kInformationCoefficient = 0.10;

struct PredictorComponent {
  std::string key;   // "crossover", "slope", "roc", "rsi", "volume"
  std::string label; // as shown in the outlook table
  double weight = 0;
  std::optional<double> score; // -1 to 1; nullopt when the history is too short or lacks volume
};

struct Prediction {
  std::string symbol;
  Horizon horizon = Horizon::Medium;
  HorizonSettings settings{};
  size_t sessions = 0; // sessions of history used
  int64_t as_of_day = 0;

  std::string bias = "Neutral";  // "Bullish", "Bearish", "Neutral"
  std::string confidence = "Low"; // "High", "Medium", "Low"
  std::optional<double> score;    // weighted mean of the component scores
  double agreement = 0;           // weight share of the components on the score's side
  double coverage = 0;            // weight share of the components available
  std::optional<double> expected_change_percent;

  double price = 0;
  std::optional<double> sma_fast, sma_slow, sma50, sma200, slope, roc, rsi14;
  std::optional<size_t> cross_age; // sessions since fast crossed slow (within 20)
  std::optional<double> daily_sigma, volatility20, volatility_percentile;
  size_t volatility_history = 0; // 20-day volatilities the percentile was taken among
  std::optional<double> atr14, max_drawdown, current_drawdown, up_volume, volume_ratio;
  size_t drawdown_sessions = 0;

  std::vector<PredictorComponent> components;
  std::vector<std::string> key_factors, risks;
  std::vector<std::string> missing; // what the history was too short for
  std::string outlook;              // Markdown
};

Prediction predict(std::string_view symbol, const PriceHistory &history, Horizon horizon);

} // namespace orv::quant
