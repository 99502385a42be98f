// The candle import: any file is refused with a line-naming error or read whole into days that
// the rest of the backend can rely on (finite, distinct days, highs and lows enclosing the day).
#include "market/import.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  std::vector<orv::Bar> bars;
  try {
    bars = orv::parse_candle_csv(in);
  } catch (const orv::ImportError &) {
    return 0;
  }
  std::set<int64_t> days;
  for (const orv::Bar &b : bars) {
    for (double x : {b.o, b.h, b.l, b.c, b.v})
      if (!std::isfinite(x) || x < 0) std::abort();
    if (b.h < b.o || b.h < b.c || b.l > b.o || b.l > b.c) std::abort();
    if (!days.insert(b.day).second) std::abort();
  }
  return 0;
}
