/*
 * Drives Bridge::handle with raw message text and the sender's URI, over a FakeShell that records
 * window calls, emitted events, opened URLs and relaunches. Fixture wires one start link, a
 * DiscordState with no client, a CommandDispatcher over both and a LinkRelay on the same shell
 * into a single Bridge. Each test can then check both the reply and every side effect. A fresh
 * Fixture per case keeps the start link and the shell records from leaking between cases.
 */
#include "core/bridge.hpp"

#include <gtest/gtest.h>

#include "core/deep_link.hpp"
#include "fake_shell.hpp"

namespace orvantide {
namespace {

using nlohmann::json;
using testing::FakeShell;

constexpr std::string_view kPage = "app://localhost/dashboard";

// Members are declared so that each one is built before the members that hold references to it.
// Reordering them would hand out references to objects not yet constructed.
struct Fixture {
  FakeShell shell;
  DeepLinkState links{std::string("orvantide://auth?token=z")};
  DiscordState discord{nullptr, 0};
  CommandDispatcher commands{links, discord};
  LinkRelay handed_over{shell};
  Bridge bridge{shell, commands, nullptr, &handed_over};
};

TEST(Bridge, OnlyTheAppOriginMayCallTheHost) {
  const struct {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/stocks/AAPL?x=1", true},
      {"app://localhost.evil.com/", false},
      {"app://localhostx/", false},
      {"app://evil/", false},
      {"https://localhost/", false},
      {"http://127.0.0.1:8787/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = f.bridge.handle(R"({"kind":"invoke","cmd":"consume_initial_deep_link"})", c.uri);
    EXPECT_EQ(r.ok(), c.allowed) << c.uri;
    if (!c.allowed) {
      EXPECT_EQ(r.error(), "the host accepts messages only from the app origin");
    }
  }
  // A refused sender did not take the start link.
  Fixture f;
  (void)f.bridge.handle(R"({"kind":"invoke","cmd":"consume_initial_deep_link"})", "https://evil/");
  // take still returns the link, so the refusal happened before the command ran.
  EXPECT_EQ(f.links.take(), "orvantide://auth?token=z");
}

// Dispatcher results and errors pass through unchanged, including the JSON library's type_error
// text when "details" is a number.
TEST(Bridge, InvokeCarriesResultsAndExactErrors) {
  Fixture f;
  auto link = f.bridge.handle(R"({"kind":"invoke","cmd":"consume_initial_deep_link","args":{}})", kPage);
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link.value(), json("orvantide://auth?token=z"));
  auto unknown = f.bridge.handle(R"({"kind":"invoke","cmd":"foo"})", kPage);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "command foo not found");
  auto wrong = f.bridge.handle(
      R"({"kind":"invoke","cmd":"update_discord_presence","args":{"details":1,"activityState":"x"}})", kPage);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(),
            "invalid args `details` for command `update_discord_presence`: [json.exception.type_error.302] type must "
            "be string, but is number");
}

// Allowed targets are lowercase http or https followed by "//" and more than one character,
// mailto, or tel followed by a word character. The match is anchored at the start and
// case-sensitive. A line break inside the URL fails, while a single trailing newline passes. The
// very long cases check that size alone changes nothing. Only an allowed URL reaches shell.opened.
TEST(Bridge, OpenUrlAllowList) {
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://example.com/docs", true},
      {"http://a.b", true},
      {"https://x", false},        // nothing after the first word character
      {"https://xy", true},
      {"mailto:support@orvantide.com", true},
      {"tel:+15551234", false},    // "\w" must follow "tel:"
      {"tel:5551234", true},
      {"HTTPS://example.com", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"https:///etc", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"app://localhost/x", false},
      {"", false},
      {"https://a\nb", false},    // "." matches no line break
      {"https://ab\n", true},
      {"mailto:a\r", false},
      // Long addresses (a news link with a huge query) are judged like short ones, without a crash.
      {"https://example.com/article?q=" + std::string(1'000'000, 'a'), true},
      {"mailto:" + std::string(200'000, 'a'), true},
      {"tel:" + std::string(200'000, '+'), false},
      {"https://\n" + std::string(200'000, 'a'), false},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = f.bridge.handle(json{{"kind", "openUrl"}, {"url", c.url}}.dump(), kPage);
    // Failure messages carry only the first 40 characters, so the million-character cases stay
    // readable.
    const std::string shown = c.url.substr(0, 40);
    EXPECT_EQ(r.ok(), c.allowed) << shown;
    EXPECT_EQ(f.shell.opened.size(), c.allowed ? 1u : 0u) << shown;
    if (!c.allowed) {
      EXPECT_NE(r.error().find("not allowed to open url"), std::string::npos) << shown;
    }
  }
}

// Each window op reaches the main window in the order sent. A drag with no pointer press returns
// the shell's error text, emit forwards the name and payload unchanged, and relaunch is counted
// once.
TEST(Bridge, WindowOperationsEmitAndRelaunch) {
  Fixture f;
  for (const char* op : {"minimize", "toggleMaximize", "hide", "startDragging"}) {
    auto r = f.bridge.handle(json{{"kind", "window"}, {"op", op}}.dump(), kPage);
    EXPECT_TRUE(r.ok()) << op;
  }
  EXPECT_EQ(f.shell.main.calls, (std::vector<std::string>{"minimize", "toggleMaximize", "hide", "startDragging"}));

  f.shell.main.drag_fails = true;
  auto drag = f.bridge.handle(R"({"kind":"window","op":"startDragging"})", kPage);
  ASSERT_FALSE(drag.ok());
  EXPECT_EQ(drag.error(), "no pointer press to drag with");

  auto emitted = f.bridge.handle(R"({"kind":"emit","event":"app:ping","payload":{"n":1}})", kPage);
  ASSERT_TRUE(emitted.ok());
  ASSERT_EQ(f.shell.emitted.size(), 1u);
  EXPECT_EQ(f.shell.emitted[0].first, "app:ping");
  EXPECT_EQ(f.shell.emitted[0].second, (json{{"n", 1}}));

  EXPECT_TRUE(f.bridge.handle(R"({"kind":"relaunch"})", kPage).ok());
  EXPECT_EQ(f.shell.relaunches, 1);
}

// Bad JSON, wrong types, unknown kinds or ops, invalid event names, a listen without its boolean
// and truncated text must each fail before anything happens. That means no window calls, no
// events, no listener, and the start link still untaken.
TEST(Bridge, MalformedMessagesAreRefusedWithoutSideEffects) {
  const char* messages[] = {
      "",
      "not json",
      "[1,2]",
      R"({"kind":5})",
      R"({"kind":"nope"})",
      R"({"kind":"invoke"})",
      R"({"kind":"invoke","cmd":7})",
      R"({"kind":"window","op":"close"})",
      R"({"kind":"emit","event":"bad name"})",
      R"({"kind":"emit","event":""})",
      R"({"kind":"openUrl"})",
      R"({"kind":"listen","event":"deep-link"})",
      R"({"kind":"listen","event":"deep-link","listening":"yes"})",
      R"({"kind":"listen","event":"bad name","listening":true})",
      "{\"kind\":\"invoke\",\"cmd\":\"consume_initial_deep_link\"",  // truncated
  };
  for (const char* m : messages) {
    Fixture f;
    auto r = f.bridge.handle(m, kPage);
    EXPECT_FALSE(r.ok()) << m;
    EXPECT_TRUE(f.shell.main.calls.empty());
    EXPECT_TRUE(f.shell.emitted.empty());
    EXPECT_FALSE(f.handed_over.listening());
    EXPECT_EQ(f.links.take(), "orvantide://auth?token=z");
  }
}

// A link handed over before any listener is held rather than emitted. The listen message releases
// it as a "deep-link" event, listening false switches delivery off, and a listen from another
// origin is refused and leaves it off.
TEST(Bridge, ThePageSaysWhenItListensAndKeptLinksFollow) {
  Fixture f;
  f.handed_over.hand_over("orvantide://auth?token=early");
  ASSERT_TRUE(f.shell.emitted.empty());

  ASSERT_TRUE(f.bridge.handle(R"({"kind":"listen","event":"deep-link","listening":true})", kPage).ok());
  ASSERT_EQ(f.shell.emitted.size(), 1u);
  EXPECT_EQ(f.shell.emitted[0], (std::pair<std::string, json>{"deep-link", "orvantide://auth?token=early"}));

  ASSERT_TRUE(f.bridge.handle(R"({"kind":"listen","event":"deep-link","listening":false})", kPage).ok());
  EXPECT_FALSE(f.handed_over.listening());
  // Only the app origin speaks for the page.
  EXPECT_FALSE(f.bridge.handle(R"({"kind":"listen","event":"deep-link","listening":true})", "https://evil/").ok());
  EXPECT_FALSE(f.handed_over.listening());
}

}  // namespace
}  // namespace orvantide
