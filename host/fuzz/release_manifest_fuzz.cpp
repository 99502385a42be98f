// libFuzzer: the release manifest reader. Any text either gives an offer that keeps the reader's
// promises or an error; it never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/release_manifest.hpp"
#include "core/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const bool https_only : {false, true}) {
    const auto offer = orvantide::parse_release_manifest(body, "linux-x86_64", https_only);
    if (!offer) continue;
    const auto& o = offer.value();
    if (!orvantide::parse_semver(o.version) || o.url.empty() || o.signature.empty()) std::abort();
    std::string scheme = o.url.substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (https_only && scheme != "https://") std::abort();
  }
  return 0;
}
