// Sign-in bodies: the one-time token exchanged for a session, and the session token checked or
// refreshed.
#include "json_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto body = orv::fuzz::read_body(data, size);
  if (!body) return 0;
  orv::fuzz::accepts([&] { (void)orv::string_field(*body, "token"); });
  orv::fuzz::accepts([&] { (void)orv::string_field(*body, "sessionToken"); });
  return 0;
}
