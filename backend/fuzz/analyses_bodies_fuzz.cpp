// Market analyses: the stock predictor, news sentiment, the market regime and sector rotation.
#include "http/ai_requests.hpp"
#include "json_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto body = orv::fuzz::read_body(data, size);
  if (!body) return 0;
  orv::fuzz::accepts([&] { (void)orv::ai::read_predictor_request(*body, orv::fuzz::market()); });
  orv::fuzz::accepts([&] { (void)orv::ai::read_news_request(*body); });
  orv::fuzz::accepts([&] { (void)orv::ai::read_regime_request(*body); });
  orv::fuzz::accepts([&] { (void)orv::ai::read_rotation_request(*body); });
  return 0;
}
