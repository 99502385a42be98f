// Sector rotation on hand-made series: relative strength against the index, the quadrants, the
// cycle phase from the sector mapping, and the backtest of past leaders.
#include "quant/rotation.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::quant;

namespace {

const SectorReading *find(const RotationReading &r, const std::string &symbol) {
  for (const auto &s : r.ranked)
    if (s.symbol == symbol) return &s;
  return nullptr;
}

TEST(Rotation, RelativeStrengthQuadrantsAndPhase) {
  // Index flat at 100; timeframe 4 sessions, momentum over the last 2.
  const Series bench(5, 100.0);
  const std::vector<SectorSeries> sectors = {
      {"Technology", "XLK", {100, 101, 102, 103, 110}},  // +10 %, last 2: 110/102 = +7.8 %: leading
      {"Energy", "XLE", {100, 110, 120, 115, 105}},      // +5 %, last 2: 105/120 = -12.5 %: weakening
      {"Utilities", "XLU", {100, 95, 90, 92, 96}},       // -4 %, last 2: 96/90 = +6.7 %: improving
      {"Financials", "XLF", {100, 99, 98, 97, 96}},      // -4 %, last 2: 96/98 = -2.0 %: lagging
      {"Materials", "XLB", {100, 101, 102}},             // too short for 4 sessions
  };
  const auto r = read_rotation(sectors, bench, 4, 2);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->ranked.size(), 4u);
  EXPECT_EQ(r->ranked[0].symbol, "XLK");
  EXPECT_EQ(r->ranked[1].symbol, "XLE");
  EXPECT_EQ(r->ranked[2].symbol, "XLU") << "ties keep their given order";
  EXPECT_EQ(r->skipped, std::vector<std::string>{"Materials"});
  EXPECT_DOUBLE_EQ(r->benchmark_return, 0.0);

  struct Expect {
    const char *symbol;
    double relative, momentum;
    Quadrant quadrant;
  } expected[] = {{"XLK", 0.10, 110.0 / 102 - 1, Quadrant::Leading},
                  {"XLE", 0.05, 105.0 / 120 - 1, Quadrant::Weakening},
                  {"XLU", -0.04, 96.0 / 90 - 1, Quadrant::Improving},
                  {"XLF", -0.04, 96.0 / 98 - 1, Quadrant::Lagging}};
  for (const auto &e : expected) {
    const SectorReading *s = find(*r, e.symbol);
    ASSERT_NE(s, nullptr) << e.symbol;
    EXPECT_NEAR(s->relative, e.relative, 1e-12) << e.symbol;
    EXPECT_NEAR(s->momentum, e.momentum, 1e-12) << e.symbol;
    EXPECT_EQ(s->quadrant, e.quadrant) << e.symbol;
  }
  // Phase scores are the mean relative strength of each phase's sectors present: Mid (Technology)
  // 0.10 leads Late (Energy) 0.05, Recession (Utilities) and Early (Financials) -0.04.
  EXPECT_EQ(r->phase, CyclePhase::Mid);
  EXPECT_NEAR(r->phase_score[static_cast<size_t>(CyclePhase::Late)], 0.05, 1e-12);
  EXPECT_EQ(r->phase_members[static_cast<size_t>(CyclePhase::Early)], 1);
}

TEST(Rotation, RelativeToARisingIndex) {
  // The sector +10 %, the index +5 %: 1.10 / 1.05 - 1 better.
  const auto r = read_rotation({{"Technology", "XLK", {100, 105, 110}}}, {100, 102, 105}, 2, 2);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->ranked[0].relative, 1.10 / 1.05 - 1, 1e-12);
  EXPECT_NEAR(r->benchmark_return, 0.05, 1e-12);
  EXPECT_FALSE(read_rotation({{"Technology", "XLK", {100, 105, 110}}}, {100, 102}, 2, 2)) << "index too short";
}

TEST(Rotation, SectorMapping) {
  EXPECT_EQ(phase_of_sector("Consumer Discretionary"), CyclePhase::Early);
  EXPECT_EQ(phase_of_sector("Communication Services"), CyclePhase::Mid);
  EXPECT_EQ(phase_of_sector("Materials"), CyclePhase::Late);
  EXPECT_EQ(phase_of_sector("Utilities"), CyclePhase::Recession);
  EXPECT_FALSE(phase_of_sector("Crypto"));
  EXPECT_STREQ(phase_name(CyclePhase::Late), "Late Cycle");
  EXPECT_EQ(momentum_span(21), 5u);
  EXPECT_EQ(momentum_span(5), 2u);
}

TEST(Rotation, BacktestCountsPastLeadersThatKeptLeading) {
  // A sector that gains 1 % every session against a flat index leads every window and beats the
  // index in the next one.
  Series bench(41, 100.0), steady, flat(41, 100.0);
  for (int i = 0; i <= 40; ++i) steady.push_back(100 * std::pow(1.01, i));
  const std::vector<SectorSeries> persistent = {{"Technology", "XLK", steady}, {"Utilities", "XLU", flat}};
  const RotationBacktest bt = backtest_rotation(persistent, bench, 5, 2, 1, CyclePhase::Mid, 100);
  // Windows end 5, 10, ..., 35 sessions before the last: 7 calls, each with 5 sessions before it.
  EXPECT_EQ(bt.calls, 7u);
  EXPECT_EQ(bt.wins, 7u);
  EXPECT_EQ(bt.phase_calls, 7u) << "technology leads: every call was made in the mid cycle";
  EXPECT_EQ(backtest_rotation(persistent, bench, 5, 2, 1, CyclePhase::Mid, 3).calls, 3u);

  // Two sectors that swap every 5 sessions: the past leader always lags next.
  Series a = {100}, b = {100};
  for (int i = 1; i <= 40; ++i) {
    const bool first_half = ((i - 1) / 5) % 2 == 0;
    a.push_back(a.back() * (first_half ? 1.02 : 0.98));
    b.push_back(b.back() * (first_half ? 0.98 : 1.02));
  }
  const RotationBacktest swap = backtest_rotation({{"Energy", "XLE", a}, {"Utilities", "XLU", b}}, bench, 5, 2, 1,
                                                  CyclePhase::Late, 100);
  EXPECT_EQ(swap.calls, 7u);
  EXPECT_EQ(swap.wins, 0u);
}

} // namespace
