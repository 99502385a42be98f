#pragma once
// What the JSON body targets share: a body is read with the server's own body parser, then handed
// to one route family's readers. Each reader either accepts it or refuses it with a client error
// (an ApiError below 500); anything else would reach the user as a server error and stops the run.
#include "http/app.hpp"
#include "market/universe.hpp"
#include "util/clock.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace orv::fuzz {

// The built-in market on a fixed day: readers that check symbols look them up here.
inline Market &market() {
  static SystemClock clock;
  static Market m{20250602, Universe::builtin(), clock};
  return m;
}

// The body as the server reads it; nothing when the server itself refuses it (as a client error).
inline std::optional<json> read_body(const std::uint8_t *data, std::size_t size) {
  httplib::Request req;
  req.body.assign(reinterpret_cast<const char *>(data), size);
  try {
    return parse_json_body(req, 64 * 1024);
  } catch (const ApiError &e) {
    if (e.status() >= 500) std::abort();
    return std::nullopt;
  }
}

// Runs one reader; true when it accepted the body.
template <typename Read> bool accepts(Read read) {
  try {
    read();
    return true;
  } catch (const ApiError &e) {
    if (e.status() >= 500) std::abort();
    return false;
  }
}

} // namespace orv::fuzz
