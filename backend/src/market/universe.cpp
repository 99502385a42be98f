/*
 * Turns CSV text into an ordered list of instruments plus a symbol-to-position index, checking
 * each row as it is read. parse walks the text line by line, skips blank and '#' lines, treats the
 * first remaining line as the header, and throws with the line number on a malformed, invalid or
 * repeated row. builtin parses the embedded data once and returns that same object.
 */
#include "market/universe.hpp"

#include "util/csv.hpp"

#include <stdexcept>

namespace orv {

bool valid_symbol(std::string_view s) {
  if (s.empty() || s.size() > 10) return false;
  if (s[0] < 'A' || s[0] > 'Z') return false;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Universe Universe::parse(std::string_view csv) {
  Universe u;
  std::vector<std::string> f;
  size_t pos = 0;
  int line_no = 0;
  bool header_seen = false;
  while (pos < csv.size()) {
    size_t end = csv.find('\n', pos);
    if (end == std::string_view::npos) end = csv.size();
    const std::string_view line = csv.substr(pos, end - pos);
    pos = end + 1;
    // line_no counts every physical line, skipped ones too, so messages name the line as it stands
    // in the file.
    ++line_no;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (!header_seen) {
      header_seen = true;
      continue;
    }
    if (!split_csv_line(t, f) || f.size() != 6)
      throw std::runtime_error("universe line " + std::to_string(line_no) + ": expected 6 fields");
    Instrument in;
    in.symbol = f[0];
    in.name = f[1];
    in.sector = f[2];
    // A non-numeric cap or price makes std::stod throw its own exception rather than the
    // runtime_error with a line number.
    in.ref_market_cap_m = std::stod(f[3]);
    in.ref_price = std::stod(f[4]);
    in.etf = f[5] == "etf";
    if (!valid_symbol(in.symbol) || in.ref_price <= 0)
      throw std::runtime_error("universe line " + std::to_string(line_no) + ": bad symbol or price");
    if (u.index_.count(in.symbol))
      throw std::runtime_error("universe line " + std::to_string(line_no) + ": duplicate " + in.symbol);
    // The index stores a position in items_, which stays valid because items_ only grows while
    // parsing.
    u.index_[in.symbol] = u.items_.size();
    u.items_.push_back(std::move(in));
  }
  return u;
}

const Universe &Universe::builtin() {
  static const Universe u = parse(builtin_universe_csv());
  return u;
}

const Instrument *Universe::find(std::string_view symbol) const {
  auto it = index_.find(std::string(symbol));
  return it == index_.end() ? nullptr : &items_[it->second];
}

} // namespace orv
