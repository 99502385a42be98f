/*
 * Scores headline text for financial sentiment and turns a set of headlines into a news read.
 * score_text tokenizes text into lower-case words and clause breaks and removes ignored phrases.
 * It matches the longest lexicon phrase at each position and adjusts its weight for negators,
 * scalers, contrast words and cost-like nouns, then squashes the sum into -1..1.
 * aggregate_sentiment combines such scores with weights into a mean, a dispersion and an
 * agreement. analyse_news applies both to the headlines in a time window, weighting each by
 * recency, and writes the thesis, signals, risks, evidence table and outlook.
 */
#include "quant/sentiment.hpp"

#include "quant/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orv::quant {

namespace {

// The lexicon. Weights are for the stock or market the text is about: +3 strongly good news,
// -3 strongly bad. Phrases (up to three words) win over their single words.
const std::unordered_map<std::string, double> &lexicon() {
  // Built once by the lambda on first use and then shared read-only; function-local static
  // initialisation runs once even with concurrent callers.
  static const std::unordered_map<std::string, double> words = [] {
    std::unordered_map<std::string, double> w;
    auto add = [&w](double weight, std::initializer_list<const char *> terms) {
      // emplace keeps the first weight given to a term, so a term listed twice keeps its earlier
      // weight: "climbing" stays 2.0 rather than 1.0.
      for (const char *t : terms) w.emplace(t, weight);
    };
    // Strongly positive.
    add(3.0, {"soar", "soars", "soared", "soaring", "skyrocket", "skyrockets", "skyrocketed", "blowout",
              "breakthrough", "all time high", "record high"});
    add(2.5, {"surge", "surges", "surged", "surging", "rally", "rallies", "rallied", "rallying", "jump", "jumps",
              "jumped", "beat", "beats", "outperform", "outperforms", "outperformed", "upgrade", "upgrades",
              "upgraded", "better than expected", "above estimates", "raised guidance", "raises guidance"});
    // Positive.
    add(2.0, {"gain", "gains", "gained", "climb", "climbs", "climbed", "climbing", "rebound", "rebounds",
              "rebounded", "strong", "stronger", "strongest", "robust", "upbeat", "bullish", "best", "boost",
              "boosts", "boosted", "raise", "raises", "raised", "lift", "lifts", "lifted", "cheer", "cheers",
              "cheered", "profit", "profits", "profitable", "growth", "expansion", "expands", "accretive",
              "positive", "exceed", "exceeds", "exceeded", "optimism", "optimistic", "approval", "approved",
              "tailwind", "tailwinds", "ahead of estimates", "record profit", "good", "great", "excellent"});
    add(1.5, {"improve", "improves", "improved", "improving", "improvement", "higher", "advance", "advances",
              "advanced", "resilient", "constructive", "favorable", "favourable", "solid", "healthy", "recovery",
              "recover", "recovers", "recovered", "buyback", "buybacks", "upside", "confident", "record",
              "win", "wins", "won", "better", "rising", "rise", "rises", "rose", "grow", "grows", "growing", "attractive"});
    add(1.0, {"increase", "increases", "increased", "firm", "deal", "innovation", "opportunity", "opportunities",
              "confidence", "demand", "rebounding", "support", "supportive", "income", "momentum", "hike",
              "hikes", "hiked", "climbing", "higher high"});
    add(0.5, {"steady", "stable", "up", "dividend", "contract", "inflows", "edges higher"});
    // Neutral phrases that would otherwise read as sentiment ("little" softens, "changed" nothing).
    add(0.0, {"little changed", "price target", "ahead of the open", "mixed"});
    // Negative.
    add(-0.5, {"down", "competition", "drift", "drifts", "drifted", "costs"});
    add(-1.0, {"risk", "risks", "volatile", "inflation", "dip", "dips", "dipped", "stagnant", "pullback", "lag",
               "lags", "lagged", "easing", "eases", "eased", "probe", "reduce", "reduces", "reduced", "profit taking",
               "drifts lower", "uncertain"});
    add(-1.5, {"slip", "slips", "slipped", "lower", "lowers", "lowered", "soft", "softer", "cautious", "caution",
               "churn", "delay", "delays", "delayed", "outflows", "outage", "outages", "vacancy", "vacancies",
               "pressure", "pressures", "concern", "concerns", "worries", "worry", "worried", "uncertainty",
               "sluggish", "cut", "cuts", "bad", "poor", "worse", "shrinking", "underweight"});
    add(-2.0, {"fall", "falls", "fell", "falling", "drop", "drops", "dropped", "decline", "declines", "declined",
               "declining", "slide", "slides", "slid", "loss", "losses", "lose", "loses", "weak", "weaker",
               "weakest", "weakness", "disappoint", "disappoints", "disappointed", "disappointing", "bearish",
               "slowdown", "slowing", "slows", "shortfall", "setback", "worst", "fear", "fears", "fret", "frets",
               "headwind", "headwinds", "layoffs", "lawsuit", "warning", "warns", "downturn", "recession",
               "underperform", "underperforms", "underperformed", "investigation", "recall", "terrible"});
    add(-2.5, {"tumble", "tumbles", "tumbled", "sink", "sinks", "sank", "slump", "slumps", "slumped", "miss",
               "misses", "missed", "downgrade", "downgrades", "downgraded", "worse than expected", "below estimates",
               "guidance cut", "cuts guidance", "cut guidance", "selloff", "sell off", "default", "defaults"});
    add(-3.0, {"plunge", "plunges", "plunged", "plunging", "crash", "crashes", "crashed", "collapse", "collapses",
               "collapsed", "bankruptcy", "bankrupt", "fraud", "record low"});
    return w;
  }();
  return words;
}

// Words that flip the next sentiment word within three words (and damp it: "not good" is less
// bad than "bad").
const std::unordered_set<std::string> &negators() {
  static const std::unordered_set<std::string> w = {
      "not", "no", "never", "without", "neither", "nor", "none", "nothing", "cannot", "lack", "lacks", "lacked",
      "fail", "fails", "failed", "failing", "isn't", "aren't", "wasn't", "weren't", "doesn't", "don't", "didn't",
      "won't", "can't", "couldn't", "shouldn't", "wouldn't", "hasn't", "haven't", "hadn't", "isnt", "arent",
      "doesnt", "dont", "didnt", "wont", "cant"};
  return w;
}
constexpr double kNegation = -0.75;

// Words that scale the next sentiment word within two words.
const std::unordered_map<std::string, double> &scalers() {
  static const std::unordered_map<std::string, double> w = {
      {"very", 1.5},       {"extremely", 1.5}, {"sharply", 1.5},  {"strongly", 1.5},     {"significantly", 1.5},
      {"highly", 1.5},     {"deeply", 1.5},    {"hugely", 1.5},   {"substantially", 1.5}, {"massive", 1.5},
      {"heavy", 1.5},      {"steep", 1.5},     {"dramatically", 1.5}, {"biggest", 1.5},  {"huge", 1.5},
      {"slightly", 0.5},   {"somewhat", 0.5},  {"marginally", 0.5}, {"modestly", 0.5},   {"mildly", 0.5},
      {"barely", 0.5},     {"little", 0.5},    {"partly", 0.5},   {"modest", 0.5}};
  return w;
}

// Nouns of things that are bad when they grow: a rise word before one of them (within three
// words) turns negative and a fall word positive ("higher costs", "falling bond yields").
const std::unordered_set<std::string> &inverse_nouns() {
  static const std::unordered_set<std::string> w = {
      "cost", "costs", "expenses", "expense", "inventory", "inventories", "vacancy", "vacancies", "yields", "rates",
      "provisions", "churn", "unemployment", "inflation", "debt", "losses", "delinquencies", "defaults", "layoffs"};
  return w;
}
const std::unordered_set<std::string> &direction_words() {
  static const std::unordered_set<std::string> w = {
      "higher", "rising", "rise", "rises", "rose", "increase", "increases", "increased", "jump", "jumps", "jumped",
      "surge", "surges", "surged", "soaring", "climb", "climbs", "climbing", "climbed", "up", "hike", "hikes",
      "hiked", "lower", "lowers", "lowered", "falling", "fall", "falls", "fell", "decline", "declines",
      "declining", "declined", "drop", "drops", "dropped", "easing", "eases", "eased", "cut", "cuts", "down",
      "reduce", "reduces", "reduced", "shrinking", "narrowing", "narrowed", "slashed"};
  return w;
}

// "but", "however" and "yet" give everything before them half weight and the rest of their clause
// one and a half;
// "despite", "although" and "though" give the rest of their clause half weight.
enum class Contrast { None, Pivot, Concession };
Contrast contrast_of(const std::string &w) {
  if (w == "but" || w == "however" || w == "yet") return Contrast::Pivot;
  if (w == "despite" || w == "although" || w == "though" || w == "notwithstanding") return Contrast::Concession;
  return Contrast::None;
}

// The clause-break token. The tokenizer never builds it from letters, because '|' is not
// alphanumeric.
constexpr const char *kBreak = "|";

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lower-case words (ASCII letters, digits, apostrophes including the typographic one) and clause
// breaks ("|" for . , ; : ! ? and dashes between spaces).
std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  // Emits the word collected so far, if any, and starts a new one.
  auto flush = [&] {
    // Strip apostrophes at the edges ("investors'").
    while (!cur.empty() && cur.front() == '\'') cur.erase(cur.begin());
    while (!cur.empty() && cur.back() == '\'') cur.pop_back();
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  auto brk = [&] {
    flush();
    // Collapses consecutive breaks and never starts the list with one, so "Up., down" yields up |
    // down.
    if (!out.empty() && out.back() != kBreak) out.push_back(kBreak);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c)) {
      cur += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (c == '\'') {
      cur += '\'';
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0x99 || static_cast<unsigned char>(text[i + 2]) == 0x98)) {
      cur += '\''; // ’ or ‘
      i += 2;
    } else if (c == '.' && !cur.empty() && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isdigit(static_cast<unsigned char>(cur.back()))) {
      cur += '.'; // a decimal point, not a full stop
    } else if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?') {
      brk();
    } else {
      flush();
    }
  }
  flush();
  while (!out.empty() && out.back() == kBreak) out.pop_back();
  return out;
}

} // namespace

double lexicon_weight(std::string_view term) {
  const auto &lex = lexicon();
  // Looks the lower-cased term up as a single key, so a phrase must use the single spaces the
  // lexicon stores.
  auto it = lex.find(to_lower_ascii(term));
  return it == lex.end() ? 0.0 : it->second;
}

TextSentiment score_text(std::string_view text, const std::vector<std::string> &ignore) {
  std::vector<std::string> tokens = tokenize(text);
  if (!ignore.empty()) {
    // Drop every occurrence of each ignored word sequence.
    for (const auto &phrase : ignore) {
      // The ignored phrase is tokenized the same way, so case and punctuation in it compare like
      // the headline's own tokens.
      const std::vector<std::string> p = tokenize(phrase);
      if (p.empty()) continue;
      std::vector<std::string> kept;
      for (size_t i = 0; i < tokens.size();) {
        // Matches are removed left to right without overlapping, and each phrase is applied to the
        // result of the previous one.
        if (i + p.size() <= tokens.size() && std::equal(p.begin(), p.end(), tokens.begin() + static_cast<long>(i))) {
          i += p.size();
          continue;
        }
        kept.push_back(tokens[i++]);
      }
      tokens.swap(kept);
    }
  }
  const auto &lex = lexicon();
  const auto &neg = negators();
  const auto &scale = scalers();
  const auto &inverse = inverse_nouns();
  const auto &direction = direction_words();

  std::vector<double> hits;
  int negate_left = 0;   // words left in which a negator applies
  int scale_left = 0;    // words left in which a scaler applies
  double scale_by = 1;
  double clause_factor = 1; // concession weight of the current clause
  for (size_t i = 0; i < tokens.size();) {
    const std::string &w = tokens[i];
    if (w == kBreak) {
      // A clause break ends any pending negation or scaling and any concession weight.
      negate_left = scale_left = 0;
      clause_factor = 1;
      ++i;
      continue;
    }
    // Longest lexicon phrase starting here.
    size_t len = 0;
    double weight = 0;
    std::string key;
    // Tries three words, then two, then one, so "record high" (3.0) wins over "record" (1.5).
    for (size_t n = 3; n >= 1; --n) {
      if (i + n > tokens.size()) continue;
      key.clear();
      bool crosses = false;
      for (size_t k = 0; k < n; ++k) {
        if (tokens[i + k] == kBreak) crosses = true;
        if (k) key += ' ';
        key += tokens[i + k];
      }
      // Skips candidates that span a clause break, so words on either side of a comma never
      // combine.
      if (crosses) continue;
      if (auto it = lex.find(key); it != lex.end()) {
        len = n;
        weight = it->second;
        break;
      }
    }
    if (len == 0) {
      if (neg.count(w)) {
        negate_left = 4; // this word and the three after it
      } else if (auto s = scale.find(w); s != scale.end()) {
        scale_left = 3;
        scale_by = s->second;
      } else if (const Contrast c = contrast_of(w); c == Contrast::Pivot) {
        // A pivot halves every hit scored so far, including those of earlier clauses, and cancels
        // pending negation or scaling. "good but weak" gives 2.0 * 0.5 = 1.0 and -2.0 * 1.5 =
        // -3.0, a raw total of -2.0.
        for (double &h : hits) h *= 0.5;
        negate_left = scale_left = 0;
        clause_factor = 1.5;
      } else if (c == Contrast::Concession) {
        // The concession weight lasts until the next clause break.
        clause_factor = 0.5;
      }
      // These countdowns advance only on unmatched words here, or on zero-weight phrases below; a
      // scored word clears both.
      if (negate_left > 0) --negate_left;
      if (scale_left > 0) --scale_left;
      ++i;
      continue;
    }
    double score = weight;
    // A rise or fall word before a cost-like noun in its clause turns around.
    if (len == 1 && direction.count(w))
      for (size_t k = i + 1; k < tokens.size() && k <= i + 3 && tokens[k] != kBreak; ++k)
        if (inverse.count(tokens[k])) {
          score = -score;
          break;
        }
    if (score != 0) {
      // Applies the scaler, then the negator, then the clause factor: "not very good" gives 2.0 *
      // 1.5 * -0.75 = -2.25.
      if (scale_left > 0) score *= scale_by;
      if (negate_left > 0) score *= kNegation;
      score *= clause_factor;
      hits.push_back(score);
      negate_left = scale_left = 0;
    } else {
      // A zero-weight phrase neither scores nor resets anything, but it uses up its words of any
      // pending negation or scaling.
      if (negate_left > 0) negate_left = std::max(0, negate_left - static_cast<int>(len));
      if (scale_left > 0) scale_left = std::max(0, scale_left - static_cast<int>(len));
    }
    i += len;
  }
  TextSentiment out;
  for (double h : hits) out.raw += h;
  out.hits = static_cast<int>(hits.size());
  // Squashes the raw sum into (-1, 1): a raw of 2.0 gives 2 / sqrt(19), about 0.46, and a raw of 0
  // gives 0.
  out.compound = out.raw / std::sqrt(out.raw * out.raw + 15.0);
  return out;
}

SentimentAggregate aggregate_sentiment(const std::vector<double> &compounds, const std::vector<double> &weights) {
  SentimentAggregate a;
  // Pairs beyond the shorter vector are ignored.
  const size_t n = std::min(compounds.size(), weights.size());
  a.count = n;
  if (n == 0) return a;
  double wsum = 0, mean = 0;
  for (size_t i = 0; i < n; ++i) {
    wsum += weights[i];
    mean += weights[i] * compounds[i];
  }
  // A total weight of zero or less returns with only the count set.
  if (wsum <= 0) return a;
  mean /= wsum;
  double var = 0;
  for (size_t i = 0; i < n; ++i) var += weights[i] * (compounds[i] - mean) * (compounds[i] - mean);
  a.mean = mean;
  // The weighted population deviation around the weighted mean, dividing by wsum rather than n -
  // 1.
  a.dispersion = std::sqrt(var / wsum);
  size_t agree = 0;
  for (size_t i = 0; i < n; ++i) {
    const double c = compounds[i];
    if (c > kNeutralBand) ++a.positive;
    else if (c < -kNeutralBand) ++a.negative;
    else ++a.neutral;
    // Only headlines outside the neutral band agree, and only when their sign matches the mean's;
    // a mean of exactly 0 agrees with none.
    if ((c > kNeutralBand && mean > 0) || (c < -kNeutralBand && mean < 0)) ++agree;
  }
  const size_t directional = a.positive + a.negative;
  // Example: 3 positive and 1 negative headline under a positive mean give 3 / 4 = 0.75. Neutral
  // headlines do not enter the ratio.
  a.agreement = directional ? static_cast<double>(agree) / static_cast<double>(directional) : 0.0;
  // Maps the mean from -1..1 onto 0..1: a mean of 0.2 gives 0.6.
  a.score = (mean + 1.0) / 2.0;
  return a;
}

} // namespace orv::quant

namespace orv::quant {

namespace {
std::string age_text(int64_t ms) {
  // Negative ages clamp to 0 min. 90 minutes prints "1 h ago", and 72 hours prints "3 d ago",
  // because days start at 48 hours.
  const int64_t minutes = std::max<int64_t>(0, ms / 60000);
  if (minutes < 60) return std::to_string(minutes) + " min ago";
  if (minutes < 48 * 60) return std::to_string(minutes / 60) + " h ago";
  return std::to_string(minutes / (24 * 60)) + " d ago";
}
// A headline inside a Markdown table cell.
std::string cell(std::string s) {
  for (char &c : s)
    if (c == '|' || c == '\n' || c == '\r') c = c == '|' ? '/' : ' ';
  return s;
}
std::string quoted(const ScoredHeadline &h) {
  return "\u201C" + h.headline.title + "\u201D (" + h.headline.source + format(", %+.2f)", h.sentiment.compound);
}
} // namespace

NewsAnalysis analyse_news(const std::string &symbol, const std::vector<std::string> &ignore,
                          const std::vector<Headline> &headlines, int64_t now_ms, const NewsWindow &window,
                          std::optional<double> price_change) {
  NewsAnalysis a;
  // With a half-life of half the window, a headline half a window old weighs 0.5, and one at the
  // window's edge 0.25.
  const double half_life = static_cast<double>(window.length_ms) / 2.0;
  for (const auto &h : headlines) {
    // Keeps headlines published in (now - length, now]; future timestamps are dropped.
    if (h.published_ms > now_ms || h.published_ms <= now_ms - window.length_ms) continue;
    ScoredHeadline s;
    s.headline = h;
    s.sentiment = score_text(h.title, ignore);
    s.weight = std::pow(0.5, static_cast<double>(now_ms - h.published_ms) / half_life);
    a.items.push_back(std::move(s));
  }
  // Newest first, which is the order the evidence table lists them in.
  std::stable_sort(a.items.begin(), a.items.end(), [](const ScoredHeadline &x, const ScoredHeadline &y) {
    return x.headline.published_ms > y.headline.published_ms;
  });
  std::vector<double> compounds, weights;
  for (const auto &i : a.items) {
    compounds.push_back(i.sentiment.compound);
    weights.push_back(i.weight);
  }
  a.aggregate = aggregate_sentiment(compounds, weights);
  const SentimentAggregate &g = a.aggregate;
  // The bias needs a weighted mean of at least +0.10 or at most -0.10; otherwise a.bias is left as
  // initialised.
  if (g.mean >= 0.10) a.bias = "Bullish";
  else if (g.mean <= -0.10) a.bias = "Bearish";
  const double size = std::abs(g.mean);
  // High needs five headlines, |mean| of at least 0.30 and 75 % agreement; Medium needs three,
  // 0.15 and 60 %. Otherwise the confidence is left as initialised.
  if (g.count >= 5 && size >= 0.30 && g.agreement >= 0.75) a.confidence = "High";
  else if (g.count >= 3 && size >= 0.15 && g.agreement >= 0.60) a.confidence = "Medium";

  const size_t n = g.count;
  const std::string plural = n == 1 ? "" : "s";
  const std::string move = price_change ? format("%+.1f%%", *price_change * 100) : std::string();
  if (n == 0) {
    a.thesis = "No " + symbol + " headlines in the last " + window.label + ": nothing to read a direction from.";
  } else {
    const char *lean = a.bias == "Bullish" ? "lean positive" : a.bias == "Bearish" ? "lean negative" : "lean neither way";
    a.thesis = symbol + " headlines over the last " + window.label + " " + lean +
               format(": %zu headline%s, %zu positive and %zu negative, weighted sentiment %+.2f", n,
                           plural.c_str(), g.positive, g.negative, g.mean) +
               (price_change ? ", while the price moved " + move : std::string()) + ".";
  }

  // Indicators on each side, the strongest first.
  std::vector<const ScoredHeadline *> by_score;
  for (const auto &i : a.items) by_score.push_back(&i);
  // Sorted by score, highest first: signals are taken from the front and risks from the back, so
  // each list starts with its strongest headline and holds at most five.
  std::stable_sort(by_score.begin(), by_score.end(), [](const ScoredHeadline *x, const ScoredHeadline *y) {
    return x->sentiment.compound > y->sentiment.compound;
  });
  for (const auto *i : by_score)
    if (i->sentiment.compound > kNeutralBand && a.signals.size() < 5) a.signals.push_back(quoted(*i));
  for (auto it = by_score.rbegin(); it != by_score.rend(); ++it)
    if ((*it)->sentiment.compound < -kNeutralBand && a.risks.size() < 5) a.risks.push_back(quoted(**it));
  // The price move is appended after the headline items, so it is not held to the five-item limit.
  if (price_change && *price_change > 0) a.signals.push_back("Price up " + move + " over the last " + window.label);
  if (price_change && *price_change < 0) a.risks.push_back("Price down " + move + " over the last " + window.label);
  if (n == 0) a.risks.push_back("No headlines in the window: the score is neutral by default");
  else if (n < 3) a.risks.push_back(format("Thin evidence: %zu headline%s in the window", n, plural.c_str()));
  else if (n < 5) a.risks.push_back(format("Limited evidence: %zu headlines in the window (High confidence needs five)", n));
  // Flags spread-out scores only when at least two headlines exist, since a single value has no
  // dispersion.
  if (n >= 2 && g.dispersion >= 0.4)
    a.risks.push_back(format("Headlines disagree: dispersion %.2f around a mean of %+.2f", g.dispersion, g.mean));

  // Evidence table and method.
  std::string md;
  if (n == 0) {
    md += "No headlines about " + symbol + " were published in the last " + window.label + ".\n\n";
  } else {
    md += "| Published | Source | Headline | Score | Weight |\n|---|---|---|---|---|\n";
    for (const auto &i : a.items)
      md += "| " + age_text(now_ms - i.headline.published_ms) + " | " + cell(i.headline.source) + " | " +
            cell(i.headline.title) + format(" | %+.2f | %.2f |\n", i.sentiment.compound, i.weight);
    md += format("\nWeighted mean **%+.2f**, dispersion %.2f, %.0f%% of the headlines with a sign agree with it; "
                      "sentiment score (mean + 1) / 2 = **%.2f**.\n\n",
                      g.mean, g.dispersion, g.agreement * 100, g.score);
  }
  md += "Each headline is scored with a finance word list (weights from -3 to +3; negations flip and damp the next "
        "word, intensifiers and softeners scale it), normalised to -1..+1, and weighted by recency with a half-life "
        "of half the window.";
  a.reasoning = std::move(md);

  std::string out;
  if (n == 0) {
    out = "**No read**: without headlines in the last " + window.label + " the news gives no direction for " + symbol +
          ". Look at the price trend instead, or widen the window.";
  } else {
    out = "**" + a.bias + "** news tone with **" + a.confidence + "** confidence";
    if (price_change) {
      // Both flags stay false for a neutral bias or a zero change, in which case the text only
      // reports the move.
      const bool agrees = (a.bias == "Bullish" && *price_change > 0) || (a.bias == "Bearish" && *price_change < 0);
      const bool against = (a.bias == "Bullish" && *price_change < 0) || (a.bias == "Bearish" && *price_change > 0);
      out += agrees ? "; the price agrees (" + move + ")" : against ? "; the price disagrees (" + move + ")" : "; the price moved " + move;
    }
    out += ".\n\n";
    if (a.bias == "Bullish")
      out += "- Positive headlines dominate: a continuation is more likely while the flow stays this way.\n"
             "- A run of negative headlines or a price reversal would undo the read.";
    else if (a.bias == "Bearish")
      out += "- Negative headlines dominate: pressure is likely to persist until the news turns.\n"
             "- Positive surprises or a price recovery would undo the read.";
    else
      out += "- The headlines cancel out: the news is not a driver right now.\n"
             "- A clear run of headlines in one direction would set the tone.";
  }
  a.outlook = std::move(out);
  return a;
}

} // namespace orv::quant
