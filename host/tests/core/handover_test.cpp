/*
 * Round-trips handover frames through encode_handover, handover_body_length and
 * decode_handover_body. A frame is a 4-byte length prefix followed by a body, and every string
 * must come back byte for byte. Oversized or malformed input must give an error result rather than
 * a value.
 */
#include "core/handover.hpp"

#include <gtest/gtest.h>

namespace orvantide {
namespace {

// Reads the frame the way a receiver would: the first 4 bytes give the body length, which must
// equal what follows, and only the body goes to the decoder. The first step that fails passes its
// error on.
Result<Handover> round_trip(const Handover& h) {
  auto frame = encode_handover(h);
  if (!frame) return make_error(frame.error());
  auto length = handover_body_length(std::string_view(frame.value()).substr(0, 4));
  if (!length) return make_error(length.error());
  if (length.value() != frame.value().size() - 4) return make_error("length prefix does not match");
  return decode_handover_body(std::string_view(frame.value()).substr(4));
}

TEST(Handover, CarriesTheWorkingDirectoryAndEveryArgumentInOrder) {
  // The arguments include an empty string, one with an embedded NUL (the explicit length 10 keeps
  // it) and non-ASCII text, so the encoding has to carry lengths rather than rely on terminators.
  const Handover in{"/home/user/dir with space",
                    {"/opt/orvantide", "orvantide://auth?token=abc", "", std::string("nul\0inside", 10), "ünïcode"}};
  auto out = round_trip(in);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value().cwd, in.cwd);
  EXPECT_EQ(out.value().argv, in.argv);
}

TEST(Handover, SizeBoundsHoldOnBothSides) {
  // One string of exactly kMaxHandoverBody bytes is refused because the body must also carry the
  // working directory, which pushes it over the limit; 64 bytes fewer leaves enough room and is
  // accepted.
  EXPECT_FALSE(encode_handover({"/", {std::string(kMaxHandoverBody, 'a')}}).ok());
  EXPECT_FALSE(encode_handover({"/", std::vector<std::string>(kMaxHandoverStrings, "a")}).ok());
  EXPECT_TRUE(encode_handover({"/", {std::string(kMaxHandoverBody - 64, 'a')}}).ok());

  const std::string huge_length("\x7f\xff\xff\xff", 4);
  EXPECT_FALSE(handover_body_length(huge_length).ok());
  EXPECT_FALSE(handover_body_length(std::string("\0\0\0\0", 4)).ok());
  // A prefix shorter than 4 bytes is refused rather than read as a length.
  EXPECT_FALSE(handover_body_length("ab").ok());
}

TEST(Handover, MalformedBodiesAreRejected) {
  auto frame = encode_handover({"/cwd", {"/opt/orvantide", "orvantide://x"}});
  ASSERT_TRUE(frame.ok());
  const std::string body = frame.value().substr(4);
  // Every proper prefix of a valid body must fail, including the empty one, so no truncation point
  // is mistaken for a complete body.
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    EXPECT_FALSE(decode_handover_body(body.substr(0, cut)).ok()) << "truncated at " << cut;
  }
  EXPECT_FALSE(decode_handover_body(body + "x").ok());                         // trailing bytes
  EXPECT_FALSE(decode_handover_body(std::string("\0\0\0\0", 4)).ok());         // no working directory
  EXPECT_FALSE(decode_handover_body(std::string("\0\0\0\1\xff\xff\xff\xff", 8)).ok());  // string past the end
  EXPECT_FALSE(decode_handover_body(std::string("\xff\xff\xff\xff", 4)).ok());  // absurd count
}

}  // namespace
}  // namespace orvantide
