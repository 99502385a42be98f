/*
 * Turns free request text into a ParsedRequest. Symbols are read first from the text as written,
 * because case is what tells a ticker from an ordinary word; figures and intent are then read from
 * a lower-cased copy. Whether a symbol exists is asked only through the caller's `known` callback.
 * The stop-word set, token rules and regexes decide what counts as a ticker, window, weight,
 * amount of money, strike or span of days. The intent comes last because it depends on whether any
 * symbol, known or not, was found.
 */
#include "assistant/request.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

namespace orv::assistant {

// Each enumerator maps to a fixed string; any value outside them falls through to "unknown".
const char *intent_name(Intent intent) {
  switch (intent) {
  case Intent::PositionSizing: return "position-sizing";
  case Intent::Crossover: return "crossover";
  case Intent::Volatility: return "volatility";
  case Intent::Sharpe: return "sharpe";
  case Intent::Options: return "options";
  case Intent::Signals: return "signals";
  case Intent::SymbolModel: return "symbol-model";
  case Intent::Unknown: break;
  }
  return "unknown";
}

namespace {

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// This is a plain substring test, so "sizing" also matches inside longer words; the keywords with
// a leading space rely on parse_request prefixing one.
bool has(const std::string &text, std::initializer_list<const char *> words) {
  return std::any_of(words.begin(), words.end(), [&](const char *w) { return text.find(w) != std::string::npos; });
}

// Upper-case words that people write in requests and that are not meant as tickers here.
const std::set<std::string> &not_tickers() {
  // The set is built once, on first call. Tokens are compared as written, so only these exact
  // upper-case forms are excluded, single letters such as "A" and "I" among them.
  static const std::set<std::string> words = {
      "I",    "A",    "AI",   "MA",   "SMA",  "EMA", "RR",  "PNL", "ATR", "RSI", "MACD", "US",  "USD", "ETF",
      "CAGR", "VS",   "OK",   "IV",   "HV",   "DTE", "EPS", "PE",  "CEO", "IPO", "AND",  "OR",  "THE", "FOR",
      "BUY",  "SELL", "HOLD", "TO",   "OF",   "IN",  "ON",  "AT",  "MY",  "ME",  "BS",   "ATM", "OTM", "ITM",
      "YTD",  "QTD",  "MTD",  "P",    "L",    "K",   "N",   "T",   "S",   "R",   "SL",   "TP",  "PT",  "GDP",
      "CPI",  "FED",  "FOMC", "NYSE", "API",  "CSV", "XLSX", "PDF", "ROI", "NAV", "AUM",  "VAR", "CVAR"};
  return words;
}

struct Token {
  std::string text;
  bool dollar = false; // written as "$AAPL"
};

// Splits the text into runs that begin with a letter or digit, optionally after one '$', and
// continue through letters, digits, dots and dashes. Trailing dots and dashes are cut, so "BRK.B."
// gives "BRK.B" and a lone "$" gives no token.
std::vector<Token> tokens_of(std::string_view text) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '$') {
      ++i;
      continue;
    }
    Token t;
    if (c == '$') {
      t.dollar = true;
      ++i;
    }
    size_t start = i;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.' || text[i] == '-'))
      ++i;
    t.text = std::string(text.substr(start, i - start));
    while (!t.text.empty() && (t.text.back() == '.' || t.text.back() == '-')) t.text.pop_back();
    if (!t.text.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Accepts 1 to 10 characters starting with a letter and made only of upper-case letters, digits,
// dots and dashes. "BRK.B" and "SPY" pass; "Tsla" and "3M" do not.
bool written_as_ticker(const std::string &t) {
  if (t.empty() || t.size() > 10 || !std::isalpha(static_cast<unsigned char>(t[0]))) return false;
  for (char c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (std::islower(u)) return false;
    if (!(std::isupper(u) || std::isdigit(u) || c == '.' || c == '-')) return false;
  }
  return true;
}

// Commas are dropped as thousands separators, then the whole remainder must parse. "50,000" gives
// 50000, while "1.2.3" gives nullopt because stod stops early; stod's exceptions for no number or
// out of range are caught.
std::optional<double> number_of(const std::string &digits) {
  std::string clean;
  for (char c : digits)
    if (c != ',') clean += c;
  if (clean.empty()) return std::nullopt;
  try {
    size_t used = 0;
    const double v = std::stod(clean, &used);
    if (used != clean.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// An empty or unlisted suffix scales by 1.
double scale_of(const std::string &suffix) {
  if (suffix == "k" || suffix == "thousand") return 1e3;
  if (suffix == "m" || suffix == "mm" || suffix == "million") return 1e6;
  if (suffix == "b" || suffix == "bn" || suffix == "billion") return 1e9;
  return 1;
}

// Known tickers go to symbols. Upper-case tokens of 2 to 5 letters that `known` rejects go to
// unknown_symbols. add keeps each list free of duplicates, in order of first appearance.
void find_symbols(std::string_view text, const std::function<bool(const std::string &)> &known, ParsedRequest &out) {
  auto add = [](std::vector<std::string> &list, const std::string &s) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  };
  const auto tokens = tokens_of(text);
  for (const auto &t : tokens) {
    std::string upper = t.text;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t.dollar) {
      // "$AAPL" names a ticker; "$50k" is money.
      if (std::isalpha(static_cast<unsigned char>(upper[0])) && known(upper)) add(out.symbols, upper);
      continue;
    }
    // Without a '$', a token must already be written in upper case, so ordinary lower-case words
    // are never looked up here.
    if (!written_as_ticker(t.text) || not_tickers().count(t.text)) continue;
    if (known(t.text)) add(out.symbols, t.text);
    else if (t.text.size() >= 2 && t.text.size() <= 5 &&
             std::all_of(t.text.begin(), t.text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
      add(out.unknown_symbols, t.text);
  }
  // The lower-case fallback runs only when no known symbol was found above; any unknown_symbols
  // already collected stay.
  if (!out.symbols.empty()) return;
  // "crossover for tsla": a lower-case word right after "for", "of" or "on" that is a ticker.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string word = lower(tokens[i].text);
    if (word != "for" && word != "of" && word != "on") continue;
    std::string next = tokens[i + 1].text;
    // The next word needs at least two characters and must start with a letter, so "for a" or "of
    // 30" are passed over.
    if (next.size() < 2 || !std::isalpha(static_cast<unsigned char>(next[0]))) continue;
    for (char &c : next) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!not_tickers().count(next) && known(next)) add(out.symbols, next);
  }
}

// Receives the lower-cased request, so every pattern below is written in lower case.
void find_figures(const std::string &t, ParsedRequest &out) {
  std::smatch m;

  // "60/40" (weights when they make 100) or "10/30" (fast and slow averages).
  static const std::regex pair_re(R"((\d{1,3})\s*/\s*(\d{1,3})(?!\d))");
  // Every "a/b" match is tried in order. The first pair summing to 100 becomes the weights, and
  // the first other pair with 2 ≤ a < b ≤ 400 becomes the windows, so "60/40 with 10/30" sets
  // both. The (?!\d) keeps "10/3000" from matching as 10/300.
  for (auto it = std::sregex_iterator(t.begin(), t.end(), pair_re); it != std::sregex_iterator(); ++it) {
    const int a = std::stoi((*it)[1]), b = std::stoi((*it)[2]);
    if (a + b == 100 && !out.weights) out.weights = std::make_pair(double(a), double(b));
    else if (a >= 2 && a < b && b <= 400 && !out.windows) out.windows = std::make_pair(a, b);
  }
  static const std::regex and_re(R"((\d{1,3})\s*(?:and|&|,)\s*(\d{1,3})[- ]?(?:day|period|session))");
  // The "10 and 30 day" form is tried only when no "a/b" pair gave windows.
  if (!out.windows && std::regex_search(t, m, and_re)) {
    const int a = std::stoi(m[1]), b = std::stoi(m[2]);
    if (a >= 2 && a < b && b <= 400) out.windows = std::make_pair(a, b);
  }

  // Percentages: the first is the risk per trade; two that make 100 are weights ("60% SPY, 40% TLT").
  static const std::regex pct_re(R"((\d+(?:\.\d+)?)\s*(?:%|percent|pct))");
  std::vector<double> percents;
  for (auto it = std::sregex_iterator(t.begin(), t.end(), pct_re); it != std::sregex_iterator(); ++it)
    if (auto v = number_of((*it)[1])) percents.push_back(*v);
  // The first percentage is taken as the risk whether or not it is also a weight. "60% spy, 40%
  // tlt" gives weights 60/40 and risk_percent 60.
  if (!percents.empty()) out.risk_percent = percents.front();
  if (!out.weights && percents.size() >= 2 && std::abs(percents[0] + percents[1] - 100) < 1e-9)
    out.weights = std::make_pair(percents[0], percents[1]);

  // Money: "$50k", "$50,000", "50k capital", "capital of 25000".
  static const std::regex dollar_re(R"(\$\s*(\d[\d,]*(?:\.\d+)?)\s*(k|thousand|mm|m|million|bn|b|billion)?\b)");
  static const std::regex suffix_re(R"((\d[\d,]*(?:\.\d+)?)\s*(k|mm|m|bn)\b)");
  static const std::regex capital_re(R"((?:capital|account|portfolio)\s*(?:of|size|=|:)?\s*(\d[\d,]*(?:\.\d+)?)\s*(k|thousand|mm|m|million|bn|b|billion)?\b)");
  static const std::regex capital_after_re(R"((\d[\d,]*(?:\.\d+)?)\s*(?:dollars?|usd)?\s*(?:of\s+)?(?:capital|account))");
  // The three patterns are tried in this order, and the first match wins; its second group, when
  // present, is the scale suffix, so "$50k" gives 50 × 1e3 = 50000. capital_after_re has no suffix
  // group and is tried only when none of the others match, as in "25000 dollars of capital".
  if (std::regex_search(t, m, dollar_re) || std::regex_search(t, m, capital_re) || std::regex_search(t, m, suffix_re)) {
    if (auto v = number_of(m[1])) out.capital = *v * scale_of(m.size() > 2 ? m[2].str() : "");
  } else if (std::regex_search(t, m, capital_after_re)) {
    out.capital = number_of(m[1]);
  }

  // Matches "strike 150", "k=150" and "strike price of $150"; \bk keeps a k at the end of a word
  // from counting.
  static const std::regex strike_re(R"((?:strike|\bk)\s*(?:price)?\s*(?:of|at|=|:)?\s*\$?\s*(\d+(?:\.\d+)?))");
  if (std::regex_search(t, m, strike_re)) out.strike = number_of(m[1]);

  static const std::regex days_re(R"((\d{1,4})\s*-?\s*(?:trading\s+|calendar\s+)?(?:days?|sessions?)\b)");
  static const std::regex weeks_re(R"((\d{1,3})\s*-?\s*weeks?\b)");
  static const std::regex months_re(R"((\d{1,2})\s*-?\s*months?\b)");
  // Days win over weeks and weeks over months; a week counts 7 days and a month 30, so "3 months"
  // gives 90.
  if (std::regex_search(t, m, days_re)) out.days = std::stoi(m[1]);
  else if (std::regex_search(t, m, weeks_re)) out.days = std::stoi(m[1]) * 7;
  else if (std::regex_search(t, m, months_re)) out.days = std::stoi(m[1]) * 30;
}

// The checks run in a fixed priority and the first hit wins, so "position size with a 20-day
// moving average" is PositionSizing. Signals needs a symbol as well as the word, and any other
// request with a symbol falls to SymbolModel.
Intent intent_of(const std::string &t, bool has_symbol) {
  if (has(t, {"position siz", "sizing", "position size", "how many shares"}) ||
      (t.find("risk") != std::string::npos && has(t, {"capital", "account"})))
    return Intent::PositionSizing;
  if (has(t, {"moving average", "moving-average", "crossover", "cross over", "cross-over", "golden cross",
              "death cross", " sma", "sma ", " ema", "ma cross"}))
    return Intent::Crossover;
  if (has(t, {"volatil", "standard deviation", "std dev", "stdev"})) return Intent::Volatility;
  if (t.find("sharpe") != std::string::npos) return Intent::Sharpe;
  if (has(t, {"black-scholes", "black scholes", "blackscholes", "option"})) return Intent::Options;
  if (t.find("signal") != std::string::npos && has_symbol) return Intent::Signals;
  if (has_symbol) return Intent::SymbolModel;
  return Intent::Unknown;
}

} // namespace

ParsedRequest parse_request(std::string_view text, const std::function<bool(const std::string &)> &known) {
  ParsedRequest out;
  find_symbols(text, known, out);
  // Figures and intent read this lower-cased copy; symbols were taken before it, from the original
  // case.
  const std::string t = lower(text);
  find_figures(t, out);
  // The leading space lets " sma" and " ema" match at the very start of the request.
  out.intent = intent_of(" " + t, !out.symbols.empty() || !out.unknown_symbols.empty());
  return out;
}

} // namespace orv::assistant
