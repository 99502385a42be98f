// The sentiment lexicon's rules, each on a short text worked out by hand: a word's weight w gives
// the compound w / sqrt(w² + 15); negation multiplies by -0.75, intensifiers by 1.5, softeners by
// 0.5; "but" halves what came before and weighs the rest 1.5; "despite" halves its clause.
#include "quant/sentiment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orv::quant;

namespace {

double compound_of(double raw) { return raw / std::sqrt(raw * raw + 15.0); }

struct Case {
  const char *text;
  double raw; // expected sum of the weighted word scores
  const char *why;
};

class LexiconScoring : public ::testing::TestWithParam<Case> {};

TEST_P(LexiconScoring, WorksOutTheRawScore) {
  const Case &c = GetParam();
  const TextSentiment s = score_text(c.text);
  EXPECT_NEAR(s.raw, c.raw, 1e-9) << c.why;
  EXPECT_NEAR(s.compound, compound_of(c.raw), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LexiconScoring,
    ::testing::Values(
        Case{"good", 2.0, "a positive word"},
        Case{"not good", -1.5, "negation flips and damps: 2 * -0.75"},
        Case{"no loss", 1.5, "negating a negative word reads positive: -2 * -0.75"},
        Case{"Sales were not at all good", -1.5, "the negator reaches three words ahead"},
        Case{"not that it was ever good", 2.0, "four words on it no longer applies"},
        Case{"no, good", 2.0, "negation stops at a clause break"},
        Case{"very good", 3.0, "an intensifier: 2 * 1.5"},
        Case{"slightly good", 1.0, "a softener: 2 * 0.5"},
        Case{"not very good", -2.25, "both: 2 * 1.5 * -0.75"},
        Case{"The outlook doesn\u2019t look good", -1.5, "a contraction with a typographic apostrophe negates"},
        Case{"good but weak", -2.0, "before 'but' halved (1), after it weighed 1.5 (-3)"},
        Case{"constructive despite weak demand", 1.0, "'despite' halves its clause: 1.5 + (-2 + 1) * 0.5"},
        Case{"higher costs", -2.0, "a rise in a cost reads negative: -1.5, plus costs -0.5"},
        Case{"falling bond yields", 2.0, "a fall in yields reads positive"},
        Case{"results better than expected", 2.5, "a phrase wins over its words"},
        Case{"shares little changed", 0.0, "'little changed' carries no sentiment and softens nothing"},
        Case{"Shares surge 4.2% on heavy volume", 2.5, "numbers and unknown words score nothing"},
        Case{"The company holds its annual meeting", 0.0, "no lexicon word"}));

TEST(Sentiment, IgnoresTheCompanysOwnName) {
  // "Best Buy" holds the lexicon word "best"; the company name must not lift its own headline.
  EXPECT_NEAR(score_text("Best Buy slides 3.1% after a guidance cut").raw, 2.0 - 2.0 - 2.5, 1e-9);
  const TextSentiment s = score_text("Best Buy slides 3.1% after a guidance cut", {"Best Buy Co.", "Best Buy", "BBY"});
  EXPECT_NEAR(s.raw, -4.5, 1e-9);
  EXPECT_EQ(s.hits, 2);
}

TEST(Sentiment, LexiconWeightsAreBoundedAndCaseBlind) {
  EXPECT_DOUBLE_EQ(lexicon_weight("Plunge"), -3.0);
  EXPECT_DOUBLE_EQ(lexicon_weight("SOARS"), 3.0);
  EXPECT_DOUBLE_EQ(lexicon_weight("better than expected"), 2.5);
  EXPECT_DOUBLE_EQ(lexicon_weight("table"), 0.0);
}

TEST(Sentiment, AggregateWithDispersion) {
  // Weights 1, 1, 2: mean (0.5 - 0.1 + 2 * 0.02) / 4 = 0.11; weighted variance
  // (0.39² + 0.21² + 2 * 0.09²) / 4 = 0.0531. One positive, one negative, one neutral (0.02 lies
  // within the band); of the two with a sign, one agrees with the mean.
  const SentimentAggregate a = aggregate_sentiment({0.5, -0.1, 0.02}, {1, 1, 2});
  EXPECT_EQ(a.count, 3u);
  EXPECT_NEAR(a.mean, 0.11, 1e-12);
  EXPECT_NEAR(a.dispersion, std::sqrt(0.0531), 1e-12);
  EXPECT_EQ(a.positive, 1u);
  EXPECT_EQ(a.negative, 1u);
  EXPECT_EQ(a.neutral, 1u);
  EXPECT_DOUBLE_EQ(a.agreement, 0.5);
  EXPECT_NEAR(a.score, 0.555, 1e-12);

  const SentimentAggregate none = aggregate_sentiment({}, {});
  EXPECT_EQ(none.count, 0u);
  EXPECT_DOUBLE_EQ(none.score, 0.5) << "no headlines: neither side";
}

} // namespace
