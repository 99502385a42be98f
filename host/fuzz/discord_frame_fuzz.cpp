// libFuzzer: the Discord frame decoder, fed the input split at a point the input chooses. It must
// never crash, never hand out a body over the bound, and a decoded stream must re-encode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/discord.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);

  orvantide::DiscordFrameDecoder decoder;
  std::string reencoded;
  std::size_t consumed = 0;
  for (const auto piece : {input.substr(0, split), input.substr(split)}) {
    auto frames = decoder.feed(piece);
    if (!frames) return 0;
    consumed += piece.size();
    for (const auto& frame : frames.value()) {
      if (frame.body.size() > orvantide::kMaxDiscordFrameBody) std::abort();
      reencoded += orvantide::encode_discord_frame(frame.opcode, frame.body);
    }
  }
  // Whatever was decoded is exactly the start of the input; the rest is a frame still waiting.
  if (input.substr(0, reencoded.size()) != reencoded) std::abort();
  if (decoder.mid_frame() != (reencoded.size() < consumed)) std::abort();
  return 0;
}
