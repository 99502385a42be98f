/*
 * Checks CommandDispatcher, which turns a command name and JSON args into a JSON result or an
 * exact error string. It works over a DeepLinkState holding an optional start link and a
 * DiscordState holding an optional client and a start time. RecordingDiscord stands in for the
 * client, copying every Activity it gets into a caller-owned vector and reporting success or
 * failure as configured. The later tests follow the start link and presence updates across several
 * calls, including presence asked for before any client is attached.
 */
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvantide {
namespace {

using nlohmann::json;

class RecordingDiscord : public DiscordClient {
 public:
  // Keeps a reference to the caller's vector, which must outlive this object. This lets the test
  // read what was sent after ownership has moved into DiscordState.
  explicit RecordingDiscord(std::vector<Activity>& sent, bool fail = false) : sent_(sent), fail_(fail) {}
  bool set_activity(const Activity& activity) noexcept override {
    sent_.push_back(activity);
    // Records the activity even when reporting failure, so a test can tell an attempted send from
    // none.
    return !fail_;
  }

 private:
  std::vector<Activity>& sent_;
  bool fail_;
};

struct DispatchCase {
  std::string name;
  json args;
  bool ok;
  std::string expected;  // error text, or the result as JSON text
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ResultsAndErrorTexts) {
  DeepLinkState links;
  // No client is set, so the start time never reaches anything in the table cases.
  DiscordState discord(nullptr, 1700000000);
  CommandDispatcher dispatcher(links, discord);
  const auto& c = GetParam();
  auto result = dispatcher.dispatch(c.name, c.args);
  // The failure message prints whichever side exists, so a mismatch shows the actual value or the
  // actual error.
  ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? result.value().dump() : result.error());
  if (c.ok) {
    EXPECT_EQ(result.value().dump(), c.expected);
  } else {
    EXPECT_EQ(result.error(), c.expected);
  }
}

// Argument errors name the failing key and the command, followed by the underlying reason.
const std::string kPrefixDetails = "invalid args `details` for command `update_discord_presence`: ";
const std::string kPrefixState = "invalid args `activityState` for command `update_discord_presence`: ";

// Names match exactly and case-sensitively, and extra keys are ignored. Null or array args count
// as missing "details", and "details" is checked before "activityState". Wrong types report the
// JSON library's type_error text.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        DispatchCase{"consume_initial_deep_link", nullptr, true, "null"},
        DispatchCase{"consume_initial_deep_link", json{{"ignored", 1}}, true, "null"},
        DispatchCase{"update_discord_presence", json{{"details", "Viewing Dashboard"}, {"activityState", "x"}}, true,
                     "null"},
        DispatchCase{"update_discord_presence", json{{"details", "a"}, {"activityState", "b"}, {"extra", 5}}, true,
                     "null"},
        DispatchCase{"foo", nullptr, false, "command foo not found"},
        DispatchCase{"Consume_Initial_Deep_Link", nullptr, false, "command Consume_Initial_Deep_Link not found"},
        DispatchCase{"", nullptr, false, "command  not found"},
        DispatchCase{"update_discord_presence", json::object(), false,
                     kPrefixDetails + "command update_discord_presence missing required key details"},
        DispatchCase{"update_discord_presence", nullptr, false,
                     kPrefixDetails + "command update_discord_presence missing required key details"},
        DispatchCase{"update_discord_presence", json{{"activityState", "b"}}, false,
                     kPrefixDetails + "command update_discord_presence missing required key details"},
        DispatchCase{"update_discord_presence", json{{"details", "a"}}, false,
                     kPrefixState + "command update_discord_presence missing required key activityState"},
        DispatchCase{"update_discord_presence", json{{"details", 42}, {"activityState", "b"}}, false,
                     kPrefixDetails + "[json.exception.type_error.302] type must be string, but is number"},
        DispatchCase{"update_discord_presence", json{{"details", nullptr}, {"activityState", "b"}}, false,
                     kPrefixDetails + "[json.exception.type_error.302] type must be string, but is null"},
        DispatchCase{"update_discord_presence", json{{"details", "a"}, {"activityState", json::array()}}, false,
                     kPrefixState + "[json.exception.type_error.302] type must be string, but is array"},
        DispatchCase{"update_discord_presence", json::array({"a", "b"}), false,
                     kPrefixDetails + "command update_discord_presence missing required key details"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// The link comes back on the first call and null afterwards, so it is consumed exactly once.
TEST(DeepLinkCommand, TakesTheStartLinkOnce) {
  DeepLinkState links(std::string("orvantide://auth?token=abc"));
  DiscordState discord(nullptr, 0);
  CommandDispatcher dispatcher(links, discord);
  auto first = dispatcher.dispatch("consume_initial_deep_link", nullptr);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), json("orvantide://auth?token=abc"));
  auto second = dispatcher.dispatch("consume_initial_deep_link", nullptr);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.value().is_null());
}

// Even when the client reports failure, the command returns null rather than an error. The
// activity carries both lines, the DiscordState start time, and a fixed large image and text. A
// call with bad args fails before the client is reached.
TEST(PresenceCommand, SendsTheLinesWithTheStartTimeAndSwallowsFailures) {
  std::vector<Activity> sent;
  DeepLinkState links;
  DiscordState discord(std::make_unique<RecordingDiscord>(sent, /*fail=*/true), 1700000123);
  CommandDispatcher dispatcher(links, discord);
  auto r = dispatcher.dispatch("update_discord_presence", json{{"details", "Analyzing AAPL"}, {"activityState", "Researching Stock"}});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().is_null());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].details, "Analyzing AAPL");
  EXPECT_EQ(sent[0].state, "Researching Stock");
  EXPECT_EQ(sent[0].start, 1700000123u);
  EXPECT_EQ(sent[0].large_image, "orvantide_logo");
  EXPECT_EQ(sent[0].large_text, "Orvantide");

  // A rejected call sends nothing.
  (void)dispatcher.dispatch("update_discord_presence", json{{"details", 1}});
  EXPECT_EQ(sent.size(), 1u);
}

// The connection to Discord is made after the first frame: what the page asked for before it is
// shown once it comes (only the latest lines), and nothing is kept when no Discord answers.
TEST(PresenceCommand, LinesAskedForBeforeTheConnectionAreShownWhenItComes) {
  std::vector<Activity> sent;
  DeepLinkState links;
  // Constructed with only a start time, so there is no client until attach.
  DiscordState discord(1700000123);
  CommandDispatcher dispatcher(links, discord);
  // The startup activity and the page's lines come before any client. After attach the client gets
  // exactly one activity, and it carries the page's lines.
  discord.show_startup_activity();
  ASSERT_TRUE(dispatcher.dispatch("update_discord_presence", json{{"details", "Analyzing AAPL"}, {"activityState", "Researching Stock"}}).ok());
  EXPECT_FALSE(discord.connected());

  discord.attach(std::make_unique<RecordingDiscord>(sent));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].details, "Analyzing AAPL");
  EXPECT_EQ(sent[0].state, "Researching Stock");
  EXPECT_EQ(sent[0].start, 1700000123u);

  // Later lines go straight out; a second connection is not taken.
  std::vector<Activity> other;
  // Once connected, a second attach is ignored: the new client receives nothing and updates keep
  // going to the first.
  discord.attach(std::make_unique<RecordingDiscord>(other));
  ASSERT_TRUE(dispatcher.dispatch("update_discord_presence", json{{"details", "Dashboard"}, {"activityState", "Browsing"}}).ok());
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(other.empty());

  // Without Discord the run has no presence, and asking stays harmless.
  DiscordState none(0);
  none.show_startup_activity();
  none.attach(nullptr);
  EXPECT_FALSE(none.connected());
  none.update_presence("a", "b");
  none.attach(std::make_unique<RecordingDiscord>(other));
  EXPECT_TRUE(other.empty());
}

}  // namespace
}  // namespace orvantide
