// A new call as the Market Hub and the signal dialog post it.
#include "json_body.hpp"
#include "store/calls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The pool is never opened: reading a call needs no storage.
  static orv::db::Pool pool{"/nonexistent/orvantide-fuzz.db", 1};
  static orv::CallsStore calls{pool, orv::fuzz::market()};
  const auto body = orv::fuzz::read_body(data, size);
  if (!body) return 0;
  orv::fuzz::accepts([&] { (void)calls.parse_input(*body); });
  return 0;
}
