/*
 * Turns candle CSV text into validated daily bars, stores them per symbol in the database and
 * loads them back into the market. parse_candle_csv either accepts every row or throws ImportError
 * naming the first faulty line. store_imported_candles then upserts the bars and logs one row in
 * candle_imports, all inside one transaction. load_imported_candles reads that log past a given id
 * and hands the complete candle set of each symbol it finds to Market::set_imported. The id it
 * returns is meant to be passed back on the next call, so that only newer imports are reloaded.
 */
#include "market/import.hpp"

#include "util/csv.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace orv {

namespace {
// Accepts only text that stod consumes entirely and that is finite. "12.5" passes, "12.5x" stops
// after 4 of its 5 characters and fails, and "inf" or an out-of-range value fails too.
bool parse_number(const std::string &text, double &out) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    out = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size() && std::isfinite(out);
}
} // namespace

std::vector<Bar> parse_candle_csv(std::istream &in) {
  std::vector<Bar> bars;
  std::set<int64_t> days;
  std::string line;
  std::vector<std::string> f;
  int col_date = 0, col_open = 1, col_high = 2, col_low = 3, col_close = 4, col_volume = 5;
  size_t line_no = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++line_no;
    const std::string t = trim(line);
    if (t.empty()) continue;
    if (!split_csv_line(t, f)) throw ImportError("line " + std::to_string(line_no) + ": unbalanced quotes");
    // Only the first non-blank line can be a header, and it is recognised by a first field that
    // does not start with a digit. When the first line is data, the default column order stays.
    if (first) {
      first = false;
      if (!f.empty() && !f[0].empty() && !std::isdigit(static_cast<unsigned char>(f[0][0]))) {
        // With a header, every required column must be found by name. Names that match nothing
        // stay unmapped and are ignored.
        col_date = col_open = col_high = col_low = col_close = col_volume = -1;
        for (size_t i = 0; i < f.size(); ++i) {
          const std::string name = to_lower(trim(f[i]));
          const int idx = static_cast<int>(i);
          if (name == "date" || name == "day" || name == "timestamp") col_date = idx;
          else if (name == "open") col_open = idx;
          else if (name == "high") col_high = idx;
          else if (name == "low") col_low = idx;
          else if (name == "close") col_close = idx;
          else if (name == "volume") col_volume = idx;
        }
        if (col_date < 0 || col_open < 0 || col_high < 0 || col_low < 0 || col_close < 0 || col_volume < 0)
          throw ImportError("line 1: the header must name the columns date, open, high, low, close and volume");
        continue;
      }
    }
    // A row must reach the highest mapped column, so columns 0 to 5 need at least 6 fields; extra
    // fields are allowed.
    const int need = std::max({col_date, col_open, col_high, col_low, col_close, col_volume});
    if (static_cast<int>(f.size()) <= need)
      throw ImportError("line " + std::to_string(line_no) + ": expected " + std::to_string(need + 1) + " columns");
    // Only the first ten characters are parsed, so a date followed by a time still yields its day.
    const auto day = parse_date(trim(f[static_cast<size_t>(col_date)]).substr(0, 10));
    if (!day) throw ImportError("line " + std::to_string(line_no) + ": the date must be YYYY-MM-DD");
    Bar b;
    b.day = *day;
    const std::pair<int, double *> nums[] = {{col_open, &b.o}, {col_high, &b.h}, {col_low, &b.l},
                                             {col_close, &b.c}, {col_volume, &b.v}};
    for (auto [col, dst] : nums)
      if (!parse_number(trim(f[static_cast<size_t>(col)]), *dst))
        throw ImportError("line " + std::to_string(line_no) + ": '" + f[static_cast<size_t>(col)] + "' is not a number");
    if (b.o <= 0 || b.h <= 0 || b.l <= 0 || b.c <= 0 || b.v < 0)
      throw ImportError("line " + std::to_string(line_no) + ": prices must be above 0 and volume not negative");
    // Rejects rows whose high is below the open or close, or whose low is above either of them.
    if (b.h < std::max(b.o, b.c) || b.l > std::min(b.o, b.c) || b.h < b.l)
      throw ImportError("line " + std::to_string(line_no) + ": high and low must enclose open and close");
    // The set catches a repeated day anywhere in the file, not only on adjacent lines.
    if (!days.insert(b.day).second)
      throw ImportError("line " + std::to_string(line_no) + ": " + date_text(b.day) + " appears twice");
    b.imported = true;
    bars.push_back(b);
    // The cap is checked after the push, so the 200001st row is the one that throws.
    if (bars.size() > 200000) throw ImportError("more than 200000 rows");
  }
  if (bars.empty()) throw ImportError("the file holds no candles");
  return bars;
}

ImportSummary store_imported_candles(db::Connection &conn, const std::string &symbol, const std::vector<Bar> &bars,
                                     int64_t now_ms) {
  ImportSummary s;
  s.symbol = symbol;
  s.rows = bars.size();
  // Precondition: bars is non-empty, which parse_candle_csv guarantees. The rows keep file order
  // and need not be sorted, so the first and last day are taken as the min and max over all of
  // them.
  s.first_day = bars.front().day;
  s.last_day = bars.front().day;
  db::Transaction tx(conn);
  // The upsert makes a re-imported day overwrite its stored values. Days missing from the new file
  // stay stored.
  auto st = conn.prepare("INSERT INTO imported_candles(symbol, day, open, high, low, close, volume) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(symbol, day) DO UPDATE SET open = excluded.open, "
                         "high = excluded.high, low = excluded.low, close = excluded.close, volume = excluded.volume");
  for (const Bar &b : bars) {
    st.reset();
    st.bind_all(symbol, b.day, b.o, b.h, b.l, b.c, b.v).run();
    s.first_day = std::min(s.first_day, b.day);
    s.last_day = std::max(s.last_day, b.day);
  }
  // This log row gives load_imported_candles an id to poll for. It is written in the same
  // transaction, so it appears only together with the candles.
  conn.prepare("INSERT INTO candle_imports(symbol, rows, imported_at) VALUES (?, ?, ?)")
      .bind_all(symbol, static_cast<int64_t>(bars.size()), now_ms)
      .run();
  tx.commit();
  return s;
}

int64_t load_imported_candles(db::Connection &conn, Market &market, int64_t after_id) {
  int64_t newest = after_id;
  std::set<std::string> symbols;
  {
    // Several imports of one symbol collapse into one entry of the set. newest ends as the largest
    // id seen, or stays after_id when no row is newer.
    auto st = conn.prepare("SELECT id, symbol FROM candle_imports WHERE id > ? ORDER BY id");
    st.bind(1, after_id);
    while (st.step()) {
      newest = std::max(newest, st.get_int(0));
      symbols.insert(st.get_text(1));
    }
  }
  for (const auto &symbol : symbols) {
    std::vector<Bar> bars;
    // The whole stored set of the symbol is loaded, not just the rows of the new import, because
    // set_imported replaces all of the market's candles for the symbol.
    auto st = conn.prepare("SELECT day, open, high, low, close, volume FROM imported_candles WHERE symbol = ? ORDER BY day");
    st.bind(1, symbol);
    while (st.step()) {
      Bar b;
      b.day = st.get_int(0);
      b.o = st.get_double(1);
      b.h = st.get_double(2);
      b.l = st.get_double(3);
      b.c = st.get_double(4);
      b.v = st.get_double(5);
      b.imported = true;
      bars.push_back(b);
    }
    // A symbol that has log rows but no stored candles is skipped, which leaves the market's
    // current candles for it in place.
    if (!bars.empty()) market.set_imported(symbol, std::move(bars));
  }
  return newest;
}

} // namespace orv
