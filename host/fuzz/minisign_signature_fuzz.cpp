// libFuzzer: the minisign signature and public key readers, and a check of a read signature
// against a fixed key. Outside text must give an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvantide::parse_minisign_public_key(text);
  const auto signature = orvantide::parse_minisign_signature(text);
  if (!signature) return 0;
  static const auto key =
      orvantide::parse_minisign_public_key("RWQNjpsXDnbJO5CPNb3bgeNfVjVTmUKONiQ9oUDX7iMgiX/tlqSaVPmy").value();
  (void)orvantide::minisign_verify(key, signature.value(), {data, size});
  return 0;
}
