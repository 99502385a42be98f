// The frame a second copy sends to the running one: any bytes are refused or decoded, never more,
// and whatever decodes encodes back to a frame that decodes to the same hand-over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/handover.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() >= 4) (void)orvantide::handover_body_length(input.substr(0, 4));
  auto decoded = orvantide::decode_handover_body(input);
  if (!decoded) return 0;
  auto frame = orvantide::encode_handover(decoded.value());
  if (!frame) return 0;  // a body can hold more than a frame may carry
  auto length = orvantide::handover_body_length(std::string_view(frame.value()).substr(0, 4));
  if (!length || length.value() != frame.value().size() - 4) std::abort();
  auto again = orvantide::decode_handover_body(std::string_view(frame.value()).substr(4));
  if (!again || again.value().cwd != decoded.value().cwd || again.value().argv != decoded.value().argv) std::abort();
  return 0;
}
