// Trading analyses: portfolio optimisation, position sizing, the pattern scan and option
// strategies. An accepted request also keeps the promises the analyses rely on.
#include "http/trading_requests.hpp"
#include "json_body.hpp"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace orv::trading;
  const auto body = orv::fuzz::read_body(data, size);
  if (!body) return 0;
  const orv::Market &market = orv::fuzz::market();
  orv::fuzz::accepts([&] {
    const auto r = parse_portfolio(market, *body);
    if (r.holdings.size() < 2 || (!r.weights.empty() && r.weights.size() != r.holdings.size())) std::abort();
  });
  orv::fuzz::accepts([&] {
    const auto r = parse_risk(market, *body);
    if (!r.instrument || !std::isfinite(r.plan.capital) || !std::isfinite(r.plan.entry)) std::abort();
  });
  orv::fuzz::accepts([&] {
    const auto r = parse_patterns(market, *body);
    if (!r.instrument || r.wanted.empty()) std::abort();
  });
  orv::fuzz::accepts([&] {
    const auto r = parse_options(market, *body);
    if (!r.instrument || (r.spot && !(*r.spot > 0)) || (r.vol_percent && !(*r.vol_percent > 0))) std::abort();
  });
  return 0;
}
