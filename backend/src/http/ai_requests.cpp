/*
 * Reads and checks the request bodies and timeframe strings of the analysis endpoints against
 * fixed tables of indices, lookback windows and sector funds. Each fault becomes a 400 ApiError,
 * or a 404 for an unknown symbol. The table readers return pointers or references into static
 * constexpr arrays, so results stay valid for the life of the program and can be compared by
 * address. text_field is the shared entry for optional string fields: it checks that the body is
 * an object, trims the value and bounds its length before any table lookup.
 */
#include "http/ai_requests.hpp"

#include "util/csv.hpp"
#include "util/time.hpp"

#include <algorithm>

namespace orv::ai {

namespace {

using json = nlohmann::json;

// Called first by every reader, so that find() on a non-object body never runs and the fault is a
// 400 rather than a JSON library exception.
void require_object(const json &body) {
  if (!body.is_object()) throw bad_request("The body must be a JSON object.");
}

// Names are matched without regard to case and fund symbols in upper case, so "nasdaq", "NASDAQ"
// and "qqq" all select the second entry.
constexpr IndexChoice kIndices[] = {
    {"S&P 500", "SPY"}, {"NASDAQ", "QQQ"}, {"Dow Jones", "DIA"}, {"Russell 2000", "IWM"}};

// Each entry's sessions is the number of trading sessions the window spans; the words and
// adjective fill the sentences built in the route handlers.
constexpr Lookback kLookbacks[] = {{"1W", "week", "one-week", 5},
                                   {"1M", "month", "one-month", 21},
                                   {"3M", "three months", "three-month", 63},
                                   {"6M", "six months", "six-month", 126},
                                   {"1Y", "year", "one-year", 252}};

// Upper-cases the text, or the fallback when the field is absent, and returns the matching static
// entry: "3m" becomes "3M" and yields 63 sessions. When allow_week is false, "1W" matches no entry
// and falls through to the 400.
const Lookback &read_lookback(const std::optional<std::string> &text, const char *fallback, bool allow_week) {
  const std::string t = to_upper(text ? *text : fallback);
  for (const auto &l : kLookbacks)
    if (t == l.name && (allow_week || t != "1W")) return l;
  throw bad_request(allow_week ? "The timeframe must be 1W, 1M, 3M, 6M or 1Y." : "The timeframe must be 1M, 3M, 6M or 1Y.");
}

constexpr SectorFund kSectorFunds[] = {
    {"Technology", "XLK"},       {"Communication Services", "XLC"}, {"Consumer Discretionary", "XLY"},
    {"Consumer Staples", "XLP"}, {"Energy", "XLE"},                 {"Financials", "XLF"},
    {"Health Care", "XLV"},      {"Industrials", "XLI"},            {"Materials", "XLB"},
    {"Real Estate", "XLRE"},     {"Utilities", "XLU"}};

// Trims and lower-cases the input and compares it with both the sector name and the fund symbol,
// so " xlk " and "technology" both give the Technology entry; nullptr when nothing matches.
const SectorFund *sector_named(const std::string &text) {
  const std::string t = to_lower(trim(text));
  for (const auto &f : kSectorFunds)
    if (t == to_lower(f.sector) || t == to_lower(f.symbol)) return &f;
  return nullptr;
}

} // namespace

// The length limit is checked after trimming, so surrounding spaces do not count against it, and a
// value made only of whitespace trims to empty and is rejected. Present but null is treated the
// same as absent.
std::optional<std::string> text_field(const json &body, const char *name, size_t max_length) {
  require_object(body);
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw bad_request(std::string("Field '") + name + "' must be text.");
  std::string v = trim(it->get<std::string>());
  if (v.empty()) throw bad_request(std::string("Field '") + name + "' must not be empty.");
  if (v.size() > max_length)
    throw bad_request(std::string("Field '") + name + "' is longer than " + std::to_string(max_length) + " characters.");
  return v;
}

// A missing timeframe means Medium; any text that parse_horizon rejects is a 400 instead of a
// silent fallback.
quant::Horizon read_horizon(const std::optional<std::string> &text) {
  if (!text) return quant::Horizon::Medium;
  const auto h = quant::parse_horizon(*text);
  if (!h) throw bad_request("The timeframe must be short, medium or long.");
  return *h;
}

// The symbol may be at most 10 characters after trimming and is upper-cased before the format
// check and the market lookup, so "aapl" is read as "AAPL". Only a well-formed symbol that the
// market lacks gives a 404.
PredictorRequest read_predictor_request(const json &body, const Market &market) {
  const auto text = text_field(body, "symbol", 10);
  if (!text) throw bad_request("Field 'symbol' is required.");
  const std::string symbol = to_upper(*text);
  if (!valid_symbol(symbol))
    throw bad_request("Field 'symbol' must be a ticker: letters, digits, '.' or '-', starting with a letter.");
  PredictorRequest r;
  r.horizon = read_horizon(text_field(body, "timeframe", 16));
  r.instrument = market.instrument(symbol);
  if (!r.instrument) throw not_found("Unknown symbol '" + symbol + "'.");
  return r;
}

// Absent means "24h"; the text is lower-cased, so "7D" is accepted. The third member is how many
// sessions of company news to read: 3 for a day, 8 for a week.
NewsWindowChoice read_news_window(const std::optional<std::string> &text) {
  const std::string t = text ? to_lower(*text) : "24h";
  if (t == "24h") return {"24h", {"24 hours", kMsPerDay}, 3};
  if (t == "7d") return {"7d", {"7 days", 7 * kMsPerDay}, 8};
  throw bad_request("The timeframe must be 24h or 7d.");
}

NewsWindowChoice read_news_request(const json &body) { return read_news_window(text_field(body, "timeframe", 8)); }

// The loop does not stop at the first hit; each index is tested against both its lower-cased name
// and its upper-cased symbol. The lookback defaults to 3M and must not be 1W.
RegimeRequest read_regime_request(const json &body) {
  const auto index_text = text_field(body, "marketIndex", 32);
  if (!index_text) throw bad_request("Field 'marketIndex' is required: S&P 500, NASDAQ, Dow Jones or Russell 2000.");
  const IndexChoice *index = nullptr;
  for (const auto &i : kIndices)
    if (to_lower(*index_text) == to_lower(i.name) || to_upper(*index_text) == i.symbol) index = &i;
  if (!index) throw bad_request("Field 'marketIndex' must be S&P 500, NASDAQ, Dow Jones or Russell 2000.");
  return {index, &read_lookback(text_field(body, "timeframe", 8), "3M", false)};
}

// A view over the static table, in its declared order, which the rotation analysis walks.
std::span<const SectorFund> sector_funds() { return kSectorFunds; }

// The list may hold at most as many entries as the table has sectors. A name over 40 characters is
// rejected without a lookup and is cut to 40 in the message. Duplicates keep their first position:
// ["XLK", "technology", "XLE"] gives held = [Technology, Energy]. The lookback defaults to 1M and
// allows 1W.
RotationRequest read_rotation_request(const json &body) {
  require_object(body);
  RotationRequest r{nullptr, {}};
  if (auto it = body.find("currentSectors"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) throw bad_request("Field 'currentSectors' must be a list of sector names.");
    if (it->size() > std::size(kSectorFunds)) throw bad_request("Field 'currentSectors' lists more than 11 sectors.");
    for (const auto &s : *it) {
      if (!s.is_string()) throw bad_request("Field 'currentSectors' must hold sector names as text.");
      const std::string name = s.get<std::string>();
      const SectorFund *f = name.size() <= 40 ? sector_named(name) : nullptr;
      if (!f) throw bad_request("Unknown sector '" + name.substr(0, 40) + "' in 'currentSectors'.");
      if (std::find(r.held.begin(), r.held.end(), f) == r.held.end()) r.held.push_back(f);
    }
  }
  r.lookback = &read_lookback(text_field(body, "timeframe", 8), "1M", true);
  return r;
}

} // namespace orv::ai
