#pragma once
// The covered instruments: real US-listed tickers with name, sector and approximate size,
// shipped as a data file compiled into the program.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

struct Instrument {
  std::string symbol;
  std::string name;
  std::string sector;
  double ref_market_cap_m = 0; // millions of USD at the reference price; 0 when unknown
  double ref_price = 0;        // USD on the reference date
  bool etf = false;
};

class Universe {
public:
  // Parses the CSV text (symbol,name,sector,market_cap_musd,price,kind); throws on a bad line.
  static Universe parse(std::string_view csv);
  static const Universe &builtin();

  const std::vector<Instrument> &all() const { return items_; }
  // Exact, upper-case lookup.
  const Instrument *find(std::string_view symbol) const;

private:
  std::vector<Instrument> items_;
  std::unordered_map<std::string, size_t> index_;
};

// Symbols: 1 to 10 characters, upper-case letters, digits, "." and "-", starting with a letter.
bool valid_symbol(std::string_view s);

// The embedded data file.
std::string_view builtin_universe_csv();

} // namespace orv
