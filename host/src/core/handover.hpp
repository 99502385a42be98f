// The message a second copy of the program sends to the running one: its working directory and
// its argument list, length-prefixed and bounded in size.
//
//   frame   = u32 body length (big-endian) + body
//   body    = u32 count + count x (u32 length + bytes); the first string is the working directory,
//             the rest are the arguments in order (argv[0] first)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvantide {

inline constexpr std::size_t kMaxHandoverBody = 64 * 1024;
inline constexpr std::size_t kMaxHandoverStrings = 1024;
inline constexpr char kHandoverAck = 'A';

struct Handover {
  std::string cwd;
  std::vector<std::string> argv;
};

// The whole frame (length prefix included); an error when it would exceed the bounds.
Result<std::string> encode_handover(const Handover& handover);

// Reads the body length from the first four bytes of a frame; an error when it is out of bounds.
Result<std::size_t> handover_body_length(std::string_view header);

// Decodes a body (without the length prefix).
Result<Handover> decode_handover_body(std::string_view body);

}  // namespace orvantide
