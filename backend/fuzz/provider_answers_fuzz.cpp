// Answers of the outside market-data providers: the daily CSV download and the real-time REST
// provider's quote, candles, company profile, figures and news. Any answer is read or refused as a
// bad answer; a series that is read is whole and in order.
#include "market/providers/daily_csv.hpp"
#include "market/providers/rest_live.hpp"
#include "market/market.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace orv::providers;
  const std::string_view body(reinterpret_cast<const char *>(data), size);
  if (const auto bars = parse_daily_csv(body); bars.ok()) {
    for (std::size_t i = 0; i < bars.value->size(); ++i) {
      const auto &b = (*bars.value)[i];
      if (!std::isfinite(b.c) || !(b.c > 0) || b.l > b.h) std::abort();
      if (i > 0 && !((*bars.value)[i - 1].day < b.day)) std::abort();
    }
  }
  (void)parse_rest_quote(body);
  (void)parse_rest_candles(body);
  (void)parse_rest_profile(body);
  (void)parse_rest_metrics(body);
  (void)parse_rest_news(body);
  return 0;
}
