#pragma once
// Real daily candles from CSV files (date,open,high,low,close,volume), stored in the database.
// Imported candles take precedence over the simulated market for their days.
#include "db/db.hpp"
#include "market/market.hpp"

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

class ImportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Reads the CSV. A header row naming the columns (any order, any case; extra columns such as
// "Adj Close" are ignored) is optional; without one the columns are date,open,high,low,close,volume.
// Raises ImportError naming the line of the first fault; nothing is partially accepted.
std::vector<Bar> parse_candle_csv(std::istream &in);

struct ImportSummary {
  std::string symbol;
  size_t rows = 0;
  int64_t first_day = 0, last_day = 0;
};

// Stores the candles in one transaction (a day imported again is replaced).
ImportSummary store_imported_candles(db::Connection &conn, const std::string &symbol, const std::vector<Bar> &bars,
                                     int64_t now_ms);

// Loads into the market the candles of every import newer than `after_id`; returns the newest id.
int64_t load_imported_candles(db::Connection &conn, Market &market, int64_t after_id);

} // namespace orv
