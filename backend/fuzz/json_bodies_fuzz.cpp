// JSON request bodies, through the parsing the routes use: any body is either read or refused
// with a client error (an ApiError below 500), never with another exception, which would reach
// the user as a server error. One input is offered to every route family.
#include "http/ai_requests.hpp"
#include "http/app.hpp"
#include "market/universe.hpp"
#include "store/calls.hpp"
#include "store/workspace.hpp"
#include "util/clock.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Backend {
  orv::SystemClock clock;
  orv::Market market{20250602, orv::Universe::builtin(), clock};
  orv::db::Pool pool{"/nonexistent/orvantide-fuzz.db", 1}; // never opened: parsing needs no storage
  orv::CallsStore calls{pool, market};
};

Backend &backend() {
  static Backend b;
  return b;
}

template <typename Parse> void expect_client_error_at_most(Parse parse) {
  try {
    parse();
  } catch (const orv::ApiError &e) {
    if (e.status() >= 500) std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  httplib::Request req;
  req.body.assign(reinterpret_cast<const char *>(data), size);
  orv::json body;
  try {
    body = orv::parse_json_body(req, 64 * 1024);
  } catch (const orv::ApiError &e) {
    if (e.status() >= 500) std::abort();
    return 0;
  }
  // Sign-in: the one-time token and the session token.
  expect_client_error_at_most([&] { (void)orv::string_field(body, "token"); });
  expect_client_error_at_most([&] { (void)orv::string_field(body, "sessionToken"); });
  // Calls: a new call.
  expect_client_error_at_most([&] { (void)backend().calls.parse_input(body); });
  // Workspace: the document under "data".
  expect_client_error_at_most([&] {
    if (body.is_object() && body.contains("data")) orv::WorkspaceStore::validate(body["data"]);
  });
  // Market analyses: the predictor, news sentiment, market regime and sector rotation.
  expect_client_error_at_most([&] { (void)orv::ai::read_predictor_request(body, backend().market); });
  expect_client_error_at_most([&] { (void)orv::ai::read_news_request(body); });
  expect_client_error_at_most([&] { (void)orv::ai::read_regime_request(body); });
  expect_client_error_at_most([&] { (void)orv::ai::read_rotation_request(body); });
  return 0;
}
