#pragma once
// Chart patterns on a series of bars, found from zigzag pivots: head and shoulders (and the
// inverse), double tops and bottoms, ascending, descending and symmetrical triangles, rising and
// falling wedges, bull and bear flags, cup and handle; support and resistance from clusters of
// pivots. Prices are compared in log terms, and every tolerance scales with the series' own
// volatility, so the same rules serve daily, weekly and monthly bars.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::quant {

struct PriceBars {
  std::vector<double> high, low, close; // oldest first, same length
};

struct Pivot {
  size_t index = 0;
  double price = 0;
  bool high = false;
  bool confirmed = true; // false for the last one: the move since it is still under the threshold
};

// Swing threshold in log terms: 4 robust standard deviations of the bar-to-bar log returns
// (1.4826 * median |r|), at least 1 %. A random walk's swings of that size last about 16 bars.
double swing_threshold(const std::vector<double> &closes);
// Alternating pivot highs and lows: a high is confirmed once the price falls `threshold` (log)
// below it, a low once it rises that much above it. The extreme since the last confirmed pivot
// ends the list, unconfirmed.
std::vector<Pivot> zigzag(const PriceBars &bars, double threshold);

enum class PatternKind {
  HeadAndShoulders,
  InverseHeadAndShoulders,
  DoubleTop,
  DoubleBottom,
  AscendingTriangle,
  DescendingTriangle,
  SymmetricalTriangle,
  RisingWedge,
  FallingWedge,
  BullFlag,
  BearFlag,
  CupAndHandle,
};
const char *pattern_name(PatternKind kind);                  // "Head & Shoulders", ...
std::optional<PatternKind> parse_pattern(std::string_view name); // the name, any case
const std::vector<PatternKind> &all_patterns();

struct PatternPoint {
  size_t index = 0;
  double price = 0;
  std::string label; // "Left shoulder", "Head", "Neckline"...
};

struct PatternLevel {
  std::string name; // "Neckline", "Breakout", "Target"...
  double price = 0;
};

struct DetectedPattern {
  PatternKind kind = PatternKind::DoubleTop;
  int direction = 0;     // +1 bullish, -1 bearish, 0 neutral
  double confidence = 0; // 0..100: 30 + 55 * fit + 15 if the breakout has happened
  bool confirmed = false;
  size_t start = 0, end = 0; // first and last bar of the formation
  std::vector<PatternPoint> points;
  std::vector<PatternLevel> levels;
};

struct PriceLevel {
  double price = 0;
  int touches = 0; // pivots in the cluster (0: the range's extreme, no cluster)
};

struct PatternScan {
  double threshold = 0;
  std::vector<Pivot> pivots;
  std::vector<DetectedPattern> patterns; // the wanted kinds found, most confident first
  PriceLevel support, resistance;
};

// Looks for the wanted kinds; a formation counts when its last point lies in the latest 30 % of
// the bars (at least the last 10) and, for the reversals (double tops and bottoms, head and
// shoulders), when at most two pivots follow it. The most recent formation of each kind is kept.
PatternScan scan_patterns(const PriceBars &bars, const std::vector<PatternKind> &wanted);

// Support: the nearest cluster of pivot prices (from a zigzag at half the swing threshold; a
// cluster spans at most a quarter of the threshold from its lowest price) wholly under the last
// close that has at least two pivots, else the nearest pivot under it, else the lowest low; resistance
// likewise above. A level is the mean of its cluster's prices.
void support_and_resistance(const PriceBars &bars, double threshold, PriceLevel &support, PriceLevel &resistance);

} // namespace orv::quant
