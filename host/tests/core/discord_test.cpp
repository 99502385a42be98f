/*
 * Tests the framing used to talk to the Discord client and the JSON messages sent over it. Each
 * frame is a 4-byte opcode and a 4-byte body length, both little-endian, followed by the body.
 * DiscordFrameDecoder accepts bytes in any chunking, returns the frames they complete and holds
 * partial data between calls. After a bad header it refuses everything that follows.
 */
#include "core/discord.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvantide {
namespace {

// Builds a header by hand, low byte first, so tests can craft opcodes and lengths the encoder
// would never produce.
std::string header(std::uint32_t opcode, std::uint32_t length) {
  std::string out;
  for (const auto v : {opcode, length}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return out;
}

TEST(DiscordFrame, IsOpcodeAndLengthLittleEndianThenTheBody) {
  EXPECT_EQ(encode_discord_frame(DiscordOpcode::Frame, "{}"), header(1, 2) + "{}");
  const std::string big(300, 'x');
  // 300 is 0x012C, so after the opcode bytes 03 00 00 00 the length field reads 2C 01 00 00.
  EXPECT_EQ(encode_discord_frame(DiscordOpcode::Ping, big).substr(0, 8), std::string("\x03\0\0\0\x2c\x01\0\0", 8));
}

TEST(DiscordFrame, DecodesFramesSplitAnywhere) {
  const std::string stream = encode_discord_frame(DiscordOpcode::Frame, R"({"evt":"READY"})") +
                             encode_discord_frame(DiscordOpcode::Ping, "") +
                             encode_discord_frame(DiscordOpcode::Close, R"({"code":1000})");
  // Every chunk size from one byte up to the whole stream is tried, so headers and bodies get
  // split at every offset. The empty Ping covers a zero-length body.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    DiscordFrameDecoder decoder;
    std::vector<DiscordFrame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      auto got = decoder.feed(std::string_view(stream).substr(at, piece));
      ASSERT_TRUE(got) << got.error();
      frames.insert(frames.end(), got.value().begin(), got.value().end());
    }
    ASSERT_EQ(frames.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(frames[0].opcode, DiscordOpcode::Frame);
    EXPECT_EQ(frames[0].body, R"({"evt":"READY"})");
    EXPECT_EQ(frames[1].opcode, DiscordOpcode::Ping);
    EXPECT_EQ(frames[1].body, "");
    EXPECT_EQ(frames[2].opcode, DiscordOpcode::Close);
    EXPECT_FALSE(decoder.mid_frame());
  }
}

struct BadStream {
  std::string name;
  std::string bytes;
};

class DiscordBadStream : public ::testing::TestWithParam<BadStream> {};

// The stream cannot be trusted after the error: later bytes are refused too.
TEST_P(DiscordBadStream, IsRefusedForGood) {
  DiscordFrameDecoder decoder;
  EXPECT_FALSE(decoder.feed(GetParam().bytes));
  EXPECT_FALSE(decoder.feed(encode_discord_frame(DiscordOpcode::Ping, "")));
}

// Unknown or huge opcodes, a length one past kMaxDiscordFrameBody or 0xFFFFFFFF, and a bad header
// after a good frame each fail the first feed.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscordBadStream,
    ::testing::Values(BadStream{"UnknownOpcode", header(5, 0)}, BadStream{"HugeOpcode", header(0xFFFFFFFF, 2) + "{}"},
                      BadStream{"LengthOverTheBound", header(1, kMaxDiscordFrameBody + 1)},
                      BadStream{"LengthOfFourGigabytes", header(1, 0xFFFFFFFF)},
                      BadStream{"GoodFrameThenUnknown", encode_discord_frame(DiscordOpcode::Pong, "") + header(9, 0)}),
    [](const auto& p) { return p.param.name; });

// A maximal body minus its last byte yields no frame and leaves mid_frame true. The final byte
// completes it, so a body exactly at the bound is accepted.
TEST(DiscordFrame, WaitsForTheRestOfAFrame) {
  DiscordFrameDecoder decoder;
  const auto frame = encode_discord_frame(DiscordOpcode::Frame, std::string(kMaxDiscordFrameBody, 'x'));
  auto first = decoder.feed(std::string_view(frame).substr(0, frame.size() - 1));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first.value().empty());
  EXPECT_TRUE(decoder.mid_frame());
  auto rest = decoder.feed(std::string_view(frame).substr(frame.size() - 1));
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest.value().size(), 1u);
  EXPECT_EQ(rest.value()[0].body.size(), kMaxDiscordFrameBody);
}

// Fields are compared exactly, and an empty details string is left out of the activity object
// rather than sent empty.
TEST(DiscordMessages, HandshakeAndActivityCarryOnlyTheirFields) {
  EXPECT_EQ(discord_handshake("1234567890123456789"), (nlohmann::json{{"v", 1}, {"client_id", "1234567890123456789"}}));

  Activity activity;
  activity.details = "Analyzing AAPL";
  activity.state = "Researching Stock";
  activity.start = 1760000000;
  activity.large_image = "orvantide_logo";
  activity.large_text = "Orvantide";
  EXPECT_EQ(discord_set_activity(4242, activity, "n-1"),
            nlohmann::json::parse(R"({"cmd":"SET_ACTIVITY","nonce":"n-1","args":{"pid":4242,"activity":{
              "details":"Analyzing AAPL","state":"Researching Stock","timestamps":{"start":1760000000},
              "assets":{"large_image":"orvantide_logo","large_text":"Orvantide"}}}})"));

  activity.details.clear();
  const auto without = discord_set_activity(4242, activity, "n-2");
  EXPECT_FALSE(without["args"]["activity"].contains("details"));
}

}  // namespace
}  // namespace orvantide
