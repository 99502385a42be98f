#pragma once
// Sector rotation: relative strength of sector funds against the broad index, the quadrant of
// each (leading, weakening, lagging, improving), the business-cycle phase whose sectors lead,
// and how often the leaders went on to beat the index in the past.
#include "quant/indicators.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::quant {

enum class CyclePhase { Early, Mid, Late, Recession };
// "Early Cycle", "Mid Cycle", "Late Cycle", "Recession".
const char *phase_name(CyclePhase p);
// The phase in which a sector has historically led (the mapping in the README); nullopt for a
// name outside the eleven sectors.
std::optional<CyclePhase> phase_of_sector(std::string_view sector);

enum class Quadrant { Leading, Weakening, Lagging, Improving };
const char *quadrant_name(Quadrant q);

struct SectorSeries {
  std::string sector; // "Technology", ...
  std::string symbol; // its fund, "XLK", ...
  Series closes;      // daily closes ending on the benchmark's last day
};

struct SectorReading {
  std::string sector, symbol;
  double sector_return = 0; // over the timeframe
  double relative = 0;      // relative strength - 1: how much better than the index (0.02: 2 % better)
  double momentum = 0;      // relative strength over the recent part (the last `m` sessions) - 1
  Quadrant quadrant = Quadrant::Lagging;
};

struct RotationReading {
  std::vector<SectorReading> ranked; // by `relative`, best first
  std::vector<std::string> skipped;  // sectors whose history is shorter than the timeframe
  double benchmark_return = 0;
  std::array<double, 4> phase_score{}; // mean `relative` of each phase's sectors (by CyclePhase)
  std::array<int, 4> phase_members{};
  CyclePhase phase = CyclePhase::Mid;  // the phase with the highest score
};

// Momentum span for a timeframe of n sessions: a quarter of it, at least 2.
size_t momentum_span(size_t n);

// Reads the sectors over the last n sessions, with the momentum over the last m. `back` drops
// that many sessions from the end of every series first (for replaying the past). nullopt when
// the benchmark or every sector is too short.
std::optional<RotationReading> read_rotation(const std::vector<SectorSeries> &sectors, const Series &benchmark,
                                             size_t n, size_t m, size_t back = 0);

struct RotationBacktest {
  size_t calls = 0, wins = 0;             // every past call
  size_t phase_calls = 0, phase_wins = 0; // the calls made in the given phase
};
// Walks back through history in steps of n sessions (at most `max_calls` calls): at each step the
// top_k sectors by relative strength are "called", and the call wins when their average return
// over the next n sessions beats the benchmark's.
RotationBacktest backtest_rotation(const std::vector<SectorSeries> &sectors, const Series &benchmark, size_t n,
                                   size_t m, size_t top_k, CyclePhase phase, size_t max_calls);

} // namespace orv::quant
