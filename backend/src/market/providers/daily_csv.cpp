/*
 * Turns a provider's daily CSV download into a list of validated bars and fetches that CSV for one
 * symbol. parse_daily_csv first checks the top of the answer for HTML, empty, no-data and
 * rate-limit replies. It then reads the first non-blank line as a header that fixes the column
 * positions, and checks every later row against it. Any bad row fails the whole answer with a
 * message naming its line. DailyCsvProvider::daily builds the request URL, sends it through the
 * shared HttpFetcher, parses the body, and drops bars outside the requested day range.
 */
#include "market/providers/daily_csv.hpp"

#include "util/csv.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orv::providers {

namespace {

// When there are 100000 bars, the next row fails the parse, which bounds memory for an oversized
// answer.
constexpr size_t kMaxRows = 100000;

// Accepts only text that stod reads completely as a finite number. For example, "12.5" passes,
// while "12.5x", "1e999" (infinite), "nan" and "" fail.
bool number(const std::string &text, double &out) {
  if (text.empty() || text.size() > 40) return false;
  const char c = text.front();
  // The first-character test stops stod from skipping leading whitespace and from reading words
  // such as "nan" or "inf". A signed "+inf" passes here but fails the isfinite check below.
  if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) return false;
  size_t used = 0;
  try {
    // stod throws on text with no number and on out-of-range values. Either case is a plain false.
    out = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  // used must cover the whole text, so trailing characters make the field non-numeric.
  return used == text.size() && std::isfinite(out);
}

// Formats a day count as a four-digit year and two-digit month and day with no separators, the
// form the d1 and d2 parameters use.
std::string compact_date(int64_t day) {
  const CivilDate c = civil_from_days(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", c.year, c.month, c.day);
  return buf;
}

// Makes a field fit for an error message. It keeps at most 40 characters, replaces control and
// non-ASCII bytes with '?', and marks longer text with "...".
std::string quoted(std::string_view text) {
  std::string t(text.substr(0, 40));
  for (char &c : t)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return "'" + t + (text.size() > 40 ? "...'" : "'");
}

} // namespace

// Each failure returns at once, so callers get either the whole series or no bars.
Fetched<std::vector<Bar>> parse_daily_csv(std::string_view body) {
  using Result = Fetched<std::vector<Bar>>;
  // An HTML page usually means an error or login page, so it is rejected before being read as
  // rows.
  if (looks_like_html(body)) return Result::fail(Problem::BadAnswer, "an HTML page instead of CSV");
  // Only the first 200 characters, lowercased and trimmed, are checked for the provider's
  // plain-text replies.
  const std::string head = to_lower(trim(body.substr(0, 200)));
  if (head.empty()) return Result::fail(Problem::BadAnswer, "an empty answer");
  // rfind at position 0 is a prefix test, so "No data" must begin the answer to count as NotFound.
  if (head.rfind("no data", 0) == 0) return Result::fail(Problem::NotFound, "no data for this symbol");
  if (head.find("exceeded the daily hits limit") != std::string::npos)
    return Result::fail(Problem::RateLimited, "the daily request limit is used up");

  std::vector<Bar> bars;
  std::vector<std::string> fields;
  // -1 marks a column the header did not name. Volume alone may stay -1.
  int col_date = -1, col_open = -1, col_high = -1, col_low = -1, col_close = -1, col_volume = -1;
  size_t columns = 0;
  size_t line_no = 0;
  size_t pos = 0;
  bool header = true;
  // Splits on '\n' by hand. A trailing '\r' is left in the line and removed by trim or
  // split_csv_line.
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = body.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // Blank lines are skipped but still counted, so the line numbers in errors match the raw
    // answer.
    if (trim(line).empty()) continue;
    const std::string where = "line " + std::to_string(line_no);
    if (!split_csv_line(line, fields)) return Result::fail(Problem::BadAnswer, where + ": a quoted field is not closed");
    // The first non-blank line is the header, and columns are matched by name in any order and any
    // case.
    if (header) {
      header = false;
      for (size_t i = 0; i < fields.size(); ++i) {
        const std::string n = to_lower(trim(fields[i]));
        const int idx = static_cast<int>(i);
        if (n == "date") col_date = idx;
        else if (n == "open") col_open = idx;
        else if (n == "high") col_high = idx;
        else if (n == "low") col_low = idx;
        else if (n == "close") col_close = idx;
        else if (n == "volume") col_volume = idx;
      }
      // Volume is left out of this check because the rows are still usable without it.
      if (col_date < 0 || col_open < 0 || col_high < 0 || col_low < 0 || col_close < 0)
        return Result::fail(Problem::BadAnswer, "the header does not name Date, Open, High, Low and Close");
      // The header's field count becomes the count every row must match, which catches rows cut
      // short by a truncated answer.
      columns = fields.size();
      continue;
    }
    // A row with a different field count fails before any column index is used, so the indexes
    // below are always in range.
    if (fields.size() != columns)
      return Result::fail(Problem::BadAnswer, where + " has " + std::to_string(fields.size()) + " fields, the header names " +
                                                  std::to_string(columns) + " (a cut-off answer?)");
    // The date column index is a valid index here because the field count equals the header's.
    const std::string date = trim(fields[static_cast<size_t>(col_date)]);
    const auto day = parse_date(date);
    if (!day) return Result::fail(Problem::BadAnswer, where + ": " + quoted(date) + " is not a date");
    Bar b;
    b.day = *day;
    // The four prices go through one loop, so each gets the same numeric and above-zero checks.
    const std::pair<int, double *> nums[] = {{col_open, &b.o}, {col_high, &b.h}, {col_low, &b.l}, {col_close, &b.c}};
    for (auto [col, dst] : nums) {
      const std::string &f = fields[static_cast<size_t>(col)];
      if (!number(trim(f), *dst)) return Result::fail(Problem::BadAnswer, where + ": " + quoted(f) + " is not a number");
      if (*dst <= 0) return Result::fail(Problem::BadAnswer, where + ": a price is not above zero");
    }
    // Volume is checked only when the header has the column, and must be a number no lower than
    // zero. Without the column, b.v keeps Bar's default.
    if (col_volume >= 0) {
      const std::string &f = fields[static_cast<size_t>(col_volume)];
      if (!number(trim(f), b.v) || b.v < 0)
        return Result::fail(Problem::BadAnswer, where + ": the volume " + quoted(f) + " is not a number of shares");
    }
    // The low-above-high check runs on the raw values, before the widening below could hide it.
    if (b.l > b.h) return Result::fail(Problem::BadAnswer, where + ": the low is above the high");
    // Widens the range to hold open and close. For example, o=10, h=9.8, l=9.5, c=9.9 becomes
    // h=10, with l staying 9.5.
    b.h = std::max({b.h, b.o, b.c});
    b.l = std::min({b.l, b.o, b.c});
    // Days must strictly rise, so a repeated or out-of-order date fails the parse.
    if (!bars.empty() && b.day <= bars.back().day)
      return Result::fail(Problem::BadAnswer, where + ": " + date + " does not come after " + date_text(bars.back().day));
    bars.push_back(b);
    // Checked after the push, so the limit is reached exactly when bar 100001 is added.
    if (bars.size() > kMaxRows) return Result::fail(Problem::BadAnswer, "more than 100000 rows");
  }
  // header still true means no non-blank line was read.
  if (header) return Result::fail(Problem::BadAnswer, "an answer without a header line");
  // Every line of the download ends with a line break: a last row without one may have been cut
  // in its last field ("231.4" arriving as "23"), which no other check would notice.
  if (const size_t last = body.find_last_not_of(" \t\r\n"); !bars.empty() && body.find('\n', last) == std::string_view::npos)
    return Result::fail(Problem::BadAnswer, "the last row ends without a line break (a cut-off answer?)");
  // An answer with a header and no rows succeeds with an empty vector. The feed treats that as no
  // daily bars.
  return Result::success(std::move(bars));
}

// For example, "BRK.B" becomes "brk-b.us".
std::string daily_csv_symbol(const std::string &symbol) {
  std::string s = to_lower(symbol);
  std::replace(s.begin(), s.end(), '.', '-');
  return s + ".us";
}

DailyCsvProvider::DailyCsvProvider(DailyCsvSettings settings, std::shared_ptr<HttpFetcher> http)
    : settings_(std::move(settings)), http_(std::move(http)) {}

// Requests the inclusive day range from_day to to_day and returns only bars inside it.
Fetched<std::vector<Bar>> DailyCsvProvider::daily(const std::string &symbol, int64_t from_day, int64_t to_day) {
  std::string url = settings_.base_url;
  // Adds '&' when the base URL already has a query string, and '?' otherwise.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "s=" + url_encode(daily_csv_symbol(symbol)) + "&i=d&d1=" + compact_date(from_day) + "&d2=" + compact_date(to_day);
  // The key is added only when set. It appears in the URL, and the feed removes configured secrets
  // from the text it logs.
  if (!settings_.key.empty()) url += "&apikey=" + url_encode(settings_.key);
  const HttpResult r = http_->get(url, {{"Accept", "text/csv"}});
  if (auto f = failure_of(r)) return Fetched<std::vector<Bar>>::fail(*f);
  auto parsed = parse_daily_csv(r.answer.body);
  if (!parsed.ok()) return parsed;
  // The filter works on the parsed vector in place, and the same Fetched is returned.
  std::vector<Bar> &bars = *parsed.value;
  bars.erase(std::remove_if(bars.begin(), bars.end(), [&](const Bar &b) { return b.day < from_day || b.day > to_day; }),
             bars.end());
  return parsed;
}

} // namespace orv::providers
