// Chart patterns on constructed series: each formation drawn through its key points (straight
// legs in log price with a little seeded noise), and noise that holds none.
#include "quant/patterns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace orv::quant;

// A point the drawn series passes through before noise: a bar index and a closing price. Keys must
// come in rising index order, because drawn divides by the gap between neighbouring indices.
struct Key {
  size_t index;
  double price;
};

// Bars through the key points: closes on straight log legs with noise of `noise` (fraction),
// highs and lows half a percent around them.
PriceBars drawn(const std::vector<Key> &keys, double noise = 0.002, unsigned seed = 1) {
  // Seeded generator, so every run draws the same series; tests that want different noise pass
  // their own seed.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z(0, 1);
  PriceBars b;
  for (size_t k = 0; k + 1 < keys.size(); ++k) {
    const Key a = keys[k], c = keys[k + 1];
    // Each leg writes bars from its start index up to, but not including, the next key's index, so
    // a shared key is written once. Only the last leg also writes its end point. Keys at 0, 20 and
    // 35 give bars 0..19 and then 20..35, 36 bars in all. Bar i sits at vector position i only
    // when the first key's index is 0.
    for (size_t i = a.index; i < c.index || (k + 2 == keys.size() && i == c.index); ++i) {
      // f runs from 0 at key a to 1 at key c.
      const double f = static_cast<double>(i - a.index) / static_cast<double>(c.index - a.index);
      // Interpolating in log price gives each leg a constant percentage rate per bar. The noise is
      // added in log space, so 0.002 is about 0.2 % of the price. With no noise, bar 10 between
      // 100 and 130 closes at 100 * sqrt(1.3), about 114.0.
      const double close = std::exp(std::log(a.price) + f * std::log(c.price / a.price) + noise * z(rng));
      b.close.push_back(close);
      b.high.push_back(close * 1.005);
      b.low.push_back(close * 0.995);
    }
  }
  return b;
}

// Returns the first pattern of that kind as a pointer into scan.patterns, so it is valid only
// while scan lives; nullptr means the kind was not reported.
const DetectedPattern *find(const PatternScan &scan, PatternKind kind) {
  for (const auto &p : scan.patterns)
    if (p.kind == kind) return &p;
  return nullptr;
}

// A missing level records a non-fatal failure and returns 0, so the test goes on and the nearness
// checks that follow fail as well.
double level(const DetectedPattern &p, const std::string &name) {
  for (const auto &l : p.levels)
    if (l.name == name) return l.price;
  ADD_FAILURE() << "no level " << name;
  return 0;
}

TEST(Zigzag, FindsTheTurningPointsOfASeriesInOrder) {
  // With no noise the pivots land exactly on the keys. Each leg (+30 %, -15 %, +36 %, -20 %) is
  // larger than the 8 % threshold, so all five are turning points.
  const PriceBars b = drawn({{0, 100}, {20, 130}, {35, 110}, {60, 150}, {80, 120}}, 0);
  const auto pivots = zigzag(b, 0.08);
  ASSERT_EQ(pivots.size(), 5u);
  const size_t at[] = {0, 20, 35, 60, 80};
  for (size_t i = 0; i < pivots.size(); ++i) {
    EXPECT_EQ(pivots[i].index, at[i]);
    // The first pivot is the low at bar 0, so pivots alternate low, high, low and the odd
    // positions are highs.
    EXPECT_EQ(pivots[i].high, i % 2 == 1);
  }
  // The high at bar 60 is confirmed by the 20 % fall that follows it.
  EXPECT_TRUE(pivots[3].confirmed);
  EXPECT_FALSE(pivots[4].confirmed) << "the last low has not been followed by a rise yet";
}

TEST(Patterns, CleanHeadAndShouldersBreakingItsNeckline) {
  // Shoulders at 110 (bars 20 and 76), head at 122 (bar 48), neckline lows at 98 (bars 32 and 62).
  // The close then drops to 92, below the neckline, which is why the pattern counts as confirmed.
  const PriceBars b = drawn({{0, 80}, {20, 110}, {32, 98}, {48, 122}, {62, 98}, {76, 110}, {90, 92}, {99, 94}});
  const PatternScan scan = scan_patterns(b, all_patterns());
  const DetectedPattern *p = find(scan, PatternKind::HeadAndShoulders);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->direction, -1);
  EXPECT_TRUE(p->confirmed);
  EXPECT_GE(p->confidence, 70);
  EXPECT_NEAR(static_cast<double>(p->start), 20, 2);
  EXPECT_NEAR(static_cast<double>(p->end), 76, 2);
  EXPECT_NEAR(level(*p, "Neckline"), 98, 3);
  // Measured move: the head's height below the neckline.
  EXPECT_NEAR(level(*p, "Target"), 98 * 98 / 122.0, 3);
  EXPECT_EQ(find(scan, PatternKind::InverseHeadAndShoulders), nullptr);
}

TEST(Patterns, DoubleBottomAfterADecline) {
  // Lows of 90 and 90.5 at bars 35 and 72, with a 104 peak between them and a fall from 125
  // before. The series ends at 107 and 106, above that peak.
  const PriceBars b = drawn({{0, 125}, {35, 90}, {52, 104}, {72, 90.5}, {90, 107}, {99, 106}});
  const PatternScan scan = scan_patterns(b, {PatternKind::DoubleBottom, PatternKind::DoubleTop});
  const DetectedPattern *p = find(scan, PatternKind::DoubleBottom);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->direction, 1);
  EXPECT_TRUE(p->confirmed) << "the price closed above the 104 peak";
  EXPECT_NEAR(level(*p, "Neckline"), 104, 2);
  EXPECT_EQ(find(scan, PatternKind::DoubleTop), nullptr);
  EXPECT_EQ(scan.patterns.size(), 1u) << "only the kinds asked for are reported";
}

// One parameterised formation: a name for failure messages, the keys to draw, the single kind
// scanned for, and the expected direction (+1 up, -1 down, as in the tests above).
struct FormationCase {
  const char *name;
  std::vector<Key> keys;
  PatternKind kind;
  int direction;
};

class Formations : public ::testing::TestWithParam<FormationCase> {};

TEST_P(Formations, AreFoundWithTheirDirection) {
  const FormationCase &c = GetParam();
  // Only the case's own kind is scanned, on default noise 0.002 and seed 1, so exactly one pattern
  // has to come back.
  const PatternScan scan = scan_patterns(drawn(c.keys), {c.kind});
  ASSERT_EQ(scan.patterns.size(), 1u) << c.name;
  EXPECT_EQ(scan.patterns[0].direction, c.direction);
  EXPECT_GE(scan.patterns[0].confidence, 30);
  EXPECT_LE(scan.patterns[0].confidence, 100);
}

// Triangles hold one flat side: the ascending one has highs of 100 at bars 20, 50 and 74 with lows
// rising 88, 92, 95, and the descending one mirrors it. The flags jump from 101 to 135 (about +34
// %) or fall from 99 to 74 (about -25 %) in 12 bars, then drift back a little.
INSTANTIATE_TEST_SUITE_P(
    Quant, Formations,
    ::testing::Values(
        FormationCase{"double top", {{0, 70}, {35, 100}, {52, 86}, {72, 99.5}, {90, 84}, {99, 82}}, PatternKind::DoubleTop, -1},
        FormationCase{"inverse head and shoulders",
                      {{0, 130}, {20, 100}, {32, 112}, {48, 90}, {62, 112}, {76, 100}, {90, 118}, {99, 117}},
                      PatternKind::InverseHeadAndShoulders, 1},
        FormationCase{"ascending triangle",
                      {{0, 80}, {20, 100}, {35, 88}, {50, 100}, {62, 92}, {74, 100}, {84, 95}, {99, 100}},
                      PatternKind::AscendingTriangle, 1},
        FormationCase{"descending triangle",
                      {{0, 125}, {20, 100}, {35, 114}, {50, 100}, {62, 109}, {74, 100}, {84, 105}, {99, 100}},
                      PatternKind::DescendingTriangle, -1},
        FormationCase{"falling wedge",
                      {{0, 120}, {20, 110}, {34, 90}, {48, 102}, {62, 84}, {76, 93}, {88, 80}, {99, 86}},
                      PatternKind::FallingWedge, 1},
        FormationCase{"bull flag", {{0, 100}, {60, 101}, {72, 135}, {84, 127}, {90, 128}}, PatternKind::BullFlag, 1},
        FormationCase{"bear flag", {{0, 100}, {60, 99}, {72, 74}, {84, 79}, {90, 78}}, PatternKind::BearFlag, -1},
        FormationCase{"cup and handle",
                      {{0, 75}, {15, 100}, {25, 84}, {30, 79}, {40, 78}, {48, 80}, {56, 87}, {66, 99.5}, {72, 95}, {76, 96}},
                      PatternKind::CupAndHandle, 1}));

TEST(Patterns, NoiseHoldsNone) {
  // Five seeds, so that a single quiet noise draw cannot make the test pass by luck.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    // Two hundred bars of white noise around a flat price.
    const PriceBars b = drawn({{0, 100}, {199, 100}}, 0.01, seed);
    const PatternScan scan = scan_patterns(b, all_patterns());
    // Google Test streams the message only on failure, when patterns is non-empty, so front() is
    // never reached on an empty vector.
    EXPECT_TRUE(scan.patterns.empty()) << pattern_name(scan.patterns.front().kind);
  }
}

TEST(SupportAndResistance, ComeFromRepeatedTurningPoints) {
  // A range between about 95 and 105, touched three times on each side, last close near 100.
  const PriceBars b = drawn({{0, 100}, {10, 105}, {22, 95}, {34, 105.4}, {46, 94.6}, {58, 104.8}, {70, 95.3}, {80, 100}});
  // An empty kind list searches for no formations, but support and resistance are still filled in.
  const PatternScan scan = scan_patterns(b, {});
  EXPECT_NEAR(scan.support.price, 95, 1.5);
  EXPECT_GE(scan.support.touches, 2);
  EXPECT_NEAR(scan.resistance.price, 105, 1.5);
  EXPECT_GE(scan.resistance.touches, 2);
}

TEST(SupportAndResistance, FallBackToTheRangeAtANewHigh) {
  // One straight rise from 100 to 160 over 61 bars: the last bars are the highest, so no earlier
  // turning point stands above the price.
  const PriceBars b = drawn({{0, 100}, {60, 160}}, 0.001);
  PriceLevel support, resistance;
  // The threshold comes from the closes themselves; the two levels come back through the
  // out-parameters.
  support_and_resistance(b, swing_threshold(b.close), support, resistance);
  EXPECT_EQ(resistance.touches, 0);
  // With no repeated top, resistance is the highest high of the bars. Exact equality holds because
  // it is that same stored value.
  EXPECT_DOUBLE_EQ(resistance.price, *std::max_element(b.high.begin(), b.high.end()));
  EXPECT_LT(support.price, b.close.back());
}

TEST(Patterns, NamesRoundTrip) {
  // Every kind must survive name and parse. The parser also takes the looser "head & shoulders",
  // and a bare "Flag" gives no kind.
  for (PatternKind k : all_patterns()) EXPECT_EQ(parse_pattern(pattern_name(k)), k);
  EXPECT_EQ(parse_pattern("head & shoulders"), PatternKind::HeadAndShoulders);
  EXPECT_EQ(parse_pattern("Flag"), std::nullopt);
}

} // namespace
