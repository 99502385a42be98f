// The saved workspace document under "data".
#include "json_body.hpp"
#include "store/workspace.hpp"

// Reads a fuzz input as a request body and, when the body holds a "data" member, checks it with
// the workspace document validation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto body = orv::fuzz::read_body(data, size);
  if (!body) return 0;
  orv::fuzz::accepts([&] {
    if (body->is_object() && body->contains("data")) orv::WorkspaceStore::validate((*body)["data"]);
  });
  return 0;
}
