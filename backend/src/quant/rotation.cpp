/*
 * Classifies sector funds against a benchmark and replays that classification on history.
 * read_rotation trims every series by `back` sessions and scores each sector by its relative
 * strength over n and m sessions. It then ranks the sectors, places each in a quadrant, and
 * averages each cycle phase's scores to pick the leading phase. backtest_rotation calls
 * read_rotation at successively older points and checks whether the top sectors then beat the
 * benchmark over the following n sessions.
 */
#include "quant/rotation.hpp"

#include <algorithm>

namespace orv::quant {

namespace {
struct PhaseOf {
  const char *sector;
  CyclePhase phase;
};
// Each sector in the one phase where it has usually led.
constexpr PhaseOf kPhases[] = {
    {"Consumer Discretionary", CyclePhase::Early}, {"Financials", CyclePhase::Early},
    {"Industrials", CyclePhase::Early},            {"Real Estate", CyclePhase::Early},
    {"Technology", CyclePhase::Mid},               {"Communication Services", CyclePhase::Mid},
    {"Energy", CyclePhase::Late},                  {"Materials", CyclePhase::Late},
    {"Consumer Staples", CyclePhase::Recession},   {"Health Care", CyclePhase::Recession},
    {"Utilities", CyclePhase::Recession},
};

// Drops the last `back` closes; a series with no more than `back` closes becomes empty.
Series cut(const Series &s, size_t back) {
  if (back >= s.size()) return {};
  return Series(s.begin(), s.end() - static_cast<long>(back));
}
} // namespace

const char *phase_name(CyclePhase p) {
  switch (p) {
  case CyclePhase::Early: return "Early Cycle";
  case CyclePhase::Mid: return "Mid Cycle";
  case CyclePhase::Late: return "Late Cycle";
  // Recession falls through to the return after the switch, which also serves any value outside
  // the enumerators.
  case CyclePhase::Recession: break;
  }
  return "Recession";
}

std::optional<CyclePhase> phase_of_sector(std::string_view sector) {
  for (const auto &p : kPhases)
    if (sector == p.sector) return p.phase;
  return std::nullopt;
}

const char *quadrant_name(Quadrant q) {
  switch (q) {
  case Quadrant::Leading: return "Leading";
  case Quadrant::Weakening: return "Weakening";
  case Quadrant::Improving: return "Improving";
  case Quadrant::Lagging: break;
  }
  return "Lagging";
}

// Example: n = 20 gives 5, while n = 6 gives the floor of 2 instead of 1.
size_t momentum_span(size_t n) { return std::max<size_t>(2, n / 4); }

std::optional<RotationReading> read_rotation(const std::vector<SectorSeries> &sectors, const Series &benchmark,
                                             size_t n, size_t m, size_t back) {
  const Series bench = cut(benchmark, back);
  const auto bench_ret = rate_of_change(bench, n);
  if (!bench_ret) return std::nullopt;
  RotationReading out;
  out.benchmark_return = *bench_ret;
  for (const auto &s : sectors) {
    const Series closes = cut(s.closes, back);
    // Both strengths are measured against the same trimmed benchmark, so each sector's closes must
    // end on the benchmark's last day for the sessions to line up.
    const auto rs = relative_strength(closes, bench, n);
    const auto mom = relative_strength(closes, bench, m);
    const auto ret = rate_of_change(closes, n);
    if (!rs || !mom || !ret) {
      out.skipped.push_back(s.sector);
      continue;
    }
    SectorReading r;
    r.sector = s.sector;
    r.symbol = s.symbol;
    r.sector_return = *ret;
    // A ratio of 1.02 becomes 0.02, so the sign alone separates sectors that beat the index. Zero
    // counts as not beating it and lands in Improving or Lagging.
    r.relative = *rs - 1;
    r.momentum = *mom - 1;
    if (r.relative > 0) r.quadrant = r.momentum > 0 ? Quadrant::Leading : Quadrant::Weakening;
    else r.quadrant = r.momentum > 0 ? Quadrant::Improving : Quadrant::Lagging;
    out.ranked.push_back(std::move(r));
  }
  if (out.ranked.empty()) return std::nullopt;
  // The stable sort keeps the input order among sectors with equal relative strength.
  std::stable_sort(out.ranked.begin(), out.ranked.end(),
                   [](const SectorReading &a, const SectorReading &b) { return a.relative > b.relative; });
  std::array<double, 4> sum{};
  for (const auto &r : out.ranked)
    if (auto p = phase_of_sector(r.sector)) {
      // Indexes by the enum's underlying value, so the arrays follow the Early, Mid, Late,
      // Recession order. Sectors missing from the table are still ranked but add to no phase.
      sum[static_cast<size_t>(*p)] += r.relative;
      ++out.phase_members[static_cast<size_t>(*p)];
    }
  bool any = false;
  for (size_t i = 0; i < 4; ++i) {
    if (!out.phase_members[i]) continue;
    out.phase_score[i] = sum[i] / out.phase_members[i];
    // The first phase with members is taken unconditionally, and later phases replace it only with
    // a strictly higher score, so ties go to the earlier phase. With no mapped sectors, the
    // default Mid stays.
    if (!any || out.phase_score[i] > out.phase_score[static_cast<size_t>(out.phase)]) out.phase = static_cast<CyclePhase>(i);
    any = true;
  }
  return out;
}

RotationBacktest backtest_rotation(const std::vector<SectorSeries> &sectors, const Series &benchmark, size_t n,
                                   size_t m, size_t top_k, CyclePhase phase, size_t max_calls) {
  RotationBacktest bt;
  if (n == 0 || top_k == 0) return bt;
  // Each step moves n sessions further back. The reading at `back` needs the n sessions after it
  // for its forward return, so the loop stops once the benchmark has fewer than back + n + 1
  // closes.
  for (size_t back = n; bt.calls < max_calls && back + n + 1 <= benchmark.size(); back += n) {
    const auto reading = read_rotation(sectors, benchmark, n, m, back);
    if (!reading) break;
    // Forward returns over the next n sessions: from `back` sessions before the end to `back - n`.
    const Series bench_then = cut(benchmark, back - n);
    const auto bench_fwd = rate_of_change(bench_then, n);
    if (!bench_fwd) break;
    double sum = 0;
    size_t counted = 0;
    for (size_t i = 0; i < reading->ranked.size() && counted < top_k; ++i) {
      const auto &r = reading->ranked[i];
      // Ranked readings are built from `sectors`, so a match exists; if symbols repeat, the first
      // such series is used.
      const auto it = std::find_if(sectors.begin(), sectors.end(), [&](const SectorSeries &s) { return s.symbol == r.symbol; });
      const auto fwd = rate_of_change(cut(it->closes, back - n), n);
      // A called sector without a forward return is passed over, and the next-ranked sector takes
      // its place, up to top_k.
      if (!fwd) continue;
      sum += *fwd;
      ++counted;
    }
    // A step where no called sector had a forward return is not counted as a call.
    if (!counted) continue;
    const bool win = sum / static_cast<double>(counted) > *bench_fwd;
    ++bt.calls;
    bt.wins += win;
    if (reading->phase == phase) {
      ++bt.phase_calls;
      bt.phase_wins += win;
    }
  }
  return bt;
}

} // namespace orv::quant
