#pragma once
// Finance sentiment from a lexicon of our own: words and short phrases with weights from -3
// (strongly negative for the stock) to +3, negators that flip and damp the next sentiment word,
// intensifiers and softeners that scale it, and contrast words that shift weight between the
// clauses around them. Pure functions over text; no model.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::quant {

// Weight in the lexicon of a word or phrase (lower case, words separated by one space); 0 when
// it carries no sentiment.
double lexicon_weight(std::string_view term);

struct TextSentiment {
  double raw = 0;      // sum of the weighted word scores
  double compound = 0; // raw / sqrt(raw^2 + 15): in (-1, 1)
  int hits = 0;        // sentiment-bearing terms found
};

// Scores one text. Words listed in `ignore` (such as the company's name and symbol, which may
// hold lexicon words: "Best Buy", "Progressive") are skipped.
TextSentiment score_text(std::string_view text, const std::vector<std::string> &ignore = {});

struct SentimentAggregate {
  size_t count = 0;
  double mean = 0;       // weighted mean of the compounds, in [-1, 1]
  double dispersion = 0; // weighted standard deviation of the compounds around the mean
  size_t positive = 0, negative = 0, neutral = 0; // compound above 0.05, below -0.05, between
  double score = 0.5;    // (mean + 1) / 2: 0 entirely negative, 1 entirely positive
  double agreement = 0;  // share of the non-neutral items whose sign is the mean's (0 without any)
};

// Aggregates compounds with weights (for instance by recency); weights must be positive and as
// many as the compounds.
SentimentAggregate aggregate_sentiment(const std::vector<double> &compounds, const std::vector<double> &weights);

// Compound below which (in absolute value) an item counts as neutral.
inline constexpr double kNeutralBand = 0.05;

// News impact over a window of headlines about one company.
struct Headline {
  std::string title, source, url;
  int64_t published_ms = 0;
};
struct ScoredHeadline {
  Headline headline;
  TextSentiment sentiment;
  double weight = 1; // recency: 0.5 ^ (age / half the window)
};
struct NewsWindow {
  std::string label;    // "24 hours", "7 days"
  int64_t length_ms = 0;
};
struct NewsAnalysis {
  std::vector<ScoredHeadline> items; // newest first
  SentimentAggregate aggregate;
  std::string bias = "Neutral";  // "Bullish" from a mean of +0.10, "Bearish" from -0.10
  std::string confidence = "Low";
  std::string thesis;
  std::vector<std::string> signals, risks;
  std::string reasoning, outlook; // Markdown
};
// Scores the headlines published within the window before now_ms (others are left out).
// `ignore` holds the company's own name and symbol; `price_change` is the price's change over the
// window when known.
NewsAnalysis analyse_news(const std::string &symbol, const std::vector<std::string> &ignore,
                          const std::vector<Headline> &headlines, int64_t now_ms, const NewsWindow &window,
                          std::optional<double> price_change);

} // namespace orv::quant
