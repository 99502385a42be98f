/*
 * Encodes a second copy's working directory and arguments into one length-prefixed frame, and
 * decodes it on the receiving side in two steps. handover_body_length checks the four-byte prefix
 * so the reader knows how much to read, then decode_handover_body splits the body. Both directions
 * enforce the same byte and string limits.
 */
#include "core/handover.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace orvantide {

namespace {

// Big-endian, most significant byte first.
void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xff));
  out.push_back(static_cast<char>((v >> 16) & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}

std::uint32_t get_u32(std::string_view in) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(in[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(in[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(in[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(in[3]));
}

}  // namespace

Result<std::string> encode_handover(const Handover& handover) {
  if (handover.argv.size() + 1 > kMaxHandoverStrings) return make_error("too many arguments to hand over");
  std::string body;
  // The count includes the working directory. For cwd "/h" with argv {"app"}, the count is 2 and
  // the body is 4 + (4+2) + (4+3) = 17 bytes, framed behind 00 00 00 11.
  put_u32(body, static_cast<std::uint32_t>(handover.argv.size() + 1));
  auto add = [&](const std::string& s) {
    put_u32(body, static_cast<std::uint32_t>(std::min<std::size_t>(s.size(), UINT32_MAX)));
    body += s;
  };
  add(handover.cwd);
  for (const auto& a : handover.argv) {
    add(a);
    // Checked per argument to stop early; the check after the loop covers a body holding the
    // working directory alone.
    if (body.size() > kMaxHandoverBody) return make_error("arguments too long to hand over");
  }
  if (body.size() > kMaxHandoverBody) return make_error("arguments too long to hand over");
  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  return frame + body;
}

Result<std::size_t> handover_body_length(std::string_view header) {
  if (header.size() < 4) return make_error("short hand-over header");
  const std::size_t n = get_u32(header);
  // Below 4 bytes there is no room for the string count.
  if (n < 4 || n > kMaxHandoverBody) return make_error("hand-over body length out of bounds");
  return n;
}

Result<Handover> decode_handover_body(std::string_view body) {
  if (body.size() < 4 || body.size() > kMaxHandoverBody) return make_error("hand-over body out of bounds");
  const std::size_t count = get_u32(body);
  if (count < 1 || count > kMaxHandoverStrings) return make_error("hand-over string count out of bounds");
  std::size_t pos = 4;
  std::vector<std::string> strings;
  strings.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Comparing the remaining bytes by subtraction keeps pos + len from overflowing, and pos never
    // passes the body's size.
    if (body.size() - pos < 4) return make_error("truncated hand-over");
    const std::size_t len = get_u32(body.substr(pos, 4));
    pos += 4;
    if (body.size() - pos < len) return make_error("truncated hand-over");
    strings.emplace_back(body.substr(pos, len));
    pos += len;
  }
  // Extra bytes after the last string make the frame invalid rather than being ignored.
  if (pos != body.size()) return make_error("trailing bytes in hand-over");
  Handover h;
  h.cwd = std::move(strings.front());
  h.argv.assign(std::make_move_iterator(strings.begin() + 1), std::make_move_iterator(strings.end()));
  return h;
}

}  // namespace orvantide
