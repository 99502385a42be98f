/*
 * Tests start-link parsing, the second-instance handler, LinkRelay, and the tray and close
 * handlers against FakeShell. LinkRelay emits handed-over links as "deep-link" events only while
 * the page has said it listens for that event. When nothing listens, or an emit fails, it keeps
 * the links, at most kMaxKept with the oldest dropped, and sends them in order once listening
 * resumes. page_loading clears the listening flag, so links arriving during a reload wait for the
 * new page.
 */
#include "core/deep_link.hpp"

#include <gtest/gtest.h>

#include "core/tray.hpp"
#include "fake_shell.hpp"

namespace orvantide {
namespace {

using testing::FakeShell;

struct StartCase {
  std::vector<std::string> argv;
  std::optional<std::string> link;
};

class StartLink : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartLink, OnlyTheFirstArgumentWithTheExactPrefix) { EXPECT_EQ(start_link(GetParam().argv), GetParam().link); }

INSTANTIATE_TEST_SUITE_P(
    Table, StartLink,
    ::testing::Values(
        StartCase{{"/opt/orvantide"}, std::nullopt},
        StartCase{{}, std::nullopt},
        StartCase{{"/opt/orvantide", "orvantide://auth?token=abc"}, "orvantide://auth?token=abc"},
        StartCase{{"/opt/orvantide", "orvantide://"}, "orvantide://"},  // the 12-character prefix alone
        StartCase{{"/opt/orvantide", "orvantide:/"}, std::nullopt},     // 11 characters
        StartCase{{"/opt/orvantide", "orvantide:"}, std::nullopt},
        StartCase{{"/opt/orvantide", "ORVANTIDE://auth?token=abc"}, std::nullopt},
        StartCase{{"/opt/orvantide", "Orvantide://auth"}, std::nullopt},
        StartCase{{"/opt/orvantide", " orvantide://auth"}, std::nullopt},
        StartCase{{"/opt/orvantide", "https://example.com"}, std::nullopt},
        StartCase{{"/opt/orvantide", "--flag", "orvantide://auth?token=abc"}, std::nullopt},  // later args never
        StartCase{{"/opt/orvantide", "orvantide://other/path?x=1", "extra"}, "orvantide://other/path?x=1"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// The page's listener for handed-over links came (or went).
void page_listens(LinkRelay& links, bool listening = true) { links.on_page_listening("deep-link", listening); }

// Asserts that every emitted event is "deep-link" while collecting the payloads as strings, so a
// stray event fails the calling test.
std::vector<std::string> emitted_links(const FakeShell& shell) {
  std::vector<std::string> links;
  for (const auto& [event, payload] : shell.emitted) {
    EXPECT_EQ(event, "deep-link");
    links.push_back(payload.get<std::string>());
  }
  return links;
}

// A listening page gets the argv[1] link at once, then the main window is shown and focused, and
// nothing stays kept.
TEST(SecondInstance, ForwardsALinkToAListeningPageThenShowsAndFocusesMain) {
  FakeShell shell;
  LinkRelay links(shell);
  page_listens(links);
  on_second_instance(shell, links, {"/opt/orvantide", "orvantide://auth?token=t1"}, "/home/u");
  ASSERT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(shell.emitted[0].first, "deep-link");
  EXPECT_EQ(shell.emitted[0].second, nlohmann::json("orvantide://auth?token=t1"));
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(links.kept(), 0u);
}

// Arguments that start_link rejects still bring the window forward but emit nothing.
TEST(SecondInstance, WithoutALinkOnlyBringsTheWindowToTheFront) {
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"/opt/orvantide"}, {"/opt/orvantide", "ORVANTIDE://auth?token=x"}, {"/opt/orvantide", "x", "orvantide://a"}}) {
    FakeShell shell;
    LinkRelay links(shell);
    page_listens(links);
    on_second_instance(shell, links, argv, "/");
    EXPECT_TRUE(shell.emitted.empty());
    EXPECT_EQ(links.kept(), 0u);
    EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
  }
}

// With emit_ok false the emit fails, so the link is kept, though the window still comes forward.
// The next successful handling sends the kept link before the new one. With has_main false the
// link is still emitted.
TEST(SecondInstance, AnUndeliveredLinkIsKeptAndAMissingWindowIsIgnored) {
  FakeShell shell;
  LinkRelay links(shell);
  page_listens(links);
  shell.emit_ok = false;
  on_second_instance(shell, links, {"/opt/orvantide", "orvantide://auth?token=t"}, "/");
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(links.kept(), 1u);
  // The next delivery that works carries it first, then the new link.
  shell.emit_ok = true;
  shell.emitted.clear();
  on_second_instance(shell, links, {"/opt/orvantide", "orvantide://auth?token=u"}, "/");
  EXPECT_EQ(emitted_links(shell), (std::vector<std::string>{"orvantide://auth?token=t", "orvantide://auth?token=u"}));

  FakeShell no_window;
  no_window.has_main = false;
  LinkRelay no_window_links(no_window);
  page_listens(no_window_links);
  on_second_instance(no_window, no_window_links, {"/opt/orvantide", "orvantide://auth?token=t"}, "/");
  EXPECT_EQ(no_window.emitted.size(), 1u);
}

// Links handed over before any listener are kept in order. A listener for another event name does
// not release them.
TEST(LinkRelay, LinksHandedOverBeforeThePageListensAreDeliveredOnceWhenItDoes) {
  FakeShell shell;
  LinkRelay links(shell);
  links.hand_over("orvantide://auth?token=a");
  links.hand_over("orvantide://auth?token=b");
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_EQ(links.kept(), 2u);

  // Another event's listener is not the links' listener.
  links.on_page_listening("download-finished", true);
  EXPECT_TRUE(shell.emitted.empty());

  page_listens(links);
  EXPECT_EQ(emitted_links(shell), (std::vector<std::string>{"orvantide://auth?token=a", "orvantide://auth?token=b"}));
  EXPECT_EQ(links.kept(), 0u);

  // Listening again (the client's listener went and came back) sends nothing twice.
  page_listens(links, false);
  page_listens(links);
  EXPECT_EQ(shell.emitted.size(), 2u);

  // From now on a link goes straight to the page.
  links.hand_over("orvantide://auth?token=c");
  EXPECT_EQ(emitted_links(shell).back(), "orvantide://auth?token=c");
  EXPECT_EQ(links.kept(), 0u);
}

// page_loading stops delivery until the next listen, and calling it a second time keeps the links
// already held rather than clearing them.
TEST(LinkRelay, APageLoadKeepsLinksUntilTheNewPageListensAndNeverResendsDeliveredOnes) {
  FakeShell shell;
  LinkRelay links(shell);
  page_listens(links);
  links.hand_over("orvantide://auth?token=before-reload");
  ASSERT_EQ(shell.emitted.size(), 1u);

  links.page_loading();
  EXPECT_FALSE(links.listening());
  links.hand_over("orvantide://auth?token=during-reload");
  links.page_loading();  // a further load (the first page's commit, a second reload) keeps it too
  links.hand_over("orvantide://auth?token=second-reload");
  EXPECT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(links.kept(), 2u);

  page_listens(links);
  EXPECT_EQ(emitted_links(shell),
            (std::vector<std::string>{"orvantide://auth?token=before-reload", "orvantide://auth?token=during-reload",
                                      "orvantide://auth?token=second-reload"}));
}

// kMaxKept + 3 links arrive with no listener, so the three oldest (tokens 0 to 2) are dropped.
// Delivery then starts at token 3 and ends at token kMaxKept + 2.
TEST(LinkRelay, WhileNoListenerIsThereLinksAreKeptUpToALimitOldestFirstOut) {
  FakeShell shell;
  LinkRelay links(shell);
  page_listens(links);
  page_listens(links, false);  // the client's listener went (its frame unmounted)
  for (std::size_t i = 0; i < LinkRelay::kMaxKept + 3; ++i) links.hand_over("orvantide://auth?token=" + std::to_string(i));
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_EQ(links.kept(), LinkRelay::kMaxKept);

  page_listens(links);
  const auto delivered = emitted_links(shell);
  ASSERT_EQ(delivered.size(), LinkRelay::kMaxKept);
  EXPECT_EQ(delivered.front(), "orvantide://auth?token=3");
  EXPECT_EQ(delivered.back(), "orvantide://auth?token=" + std::to_string(LinkRelay::kMaxKept + 2));
}

// quit is empty when the app must keep running. Otherwise it holds the expected exit status.
struct TrayCase {
  TrayEvent event;
  std::vector<std::string> window_calls;
  std::optional<int> quit;
};

class Tray : public ::testing::TestWithParam<TrayCase> {};

TEST_P(Tray, Handler) {
  FakeShell shell;
  handle_tray_event(shell, GetParam().event);
  EXPECT_EQ(shell.main.calls, GetParam().window_calls);
  EXPECT_EQ(shell.quit_status, GetParam().quit);
}

// Left click and the "show" item show then focus, "hide" only hides, and "quit" quits with status
// 0. Item ids match case-sensitively, and an Other event is ignored whatever its id.
INSTANTIATE_TEST_SUITE_P(
    Table, Tray,
    ::testing::Values(
        TrayCase{{TrayEvent::Kind::LeftClick, ""}, {"show", "focus"}, std::nullopt},
        TrayCase{{TrayEvent::Kind::MenuItem, "show"}, {"show", "focus"}, std::nullopt},
        TrayCase{{TrayEvent::Kind::MenuItem, "hide"}, {"hide"}, std::nullopt},
        TrayCase{{TrayEvent::Kind::MenuItem, "quit"}, {}, 0},
        TrayCase{{TrayEvent::Kind::MenuItem, "Quit"}, {}, std::nullopt},
        TrayCase{{TrayEvent::Kind::MenuItem, "other"}, {}, std::nullopt},
        TrayCase{{TrayEvent::Kind::Other, "quit"}, {}, std::nullopt}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// Closing "main" only hides it and returns true. Per the test name, true means the close is
// cancelled, and nothing quits.
TEST(CloseRequest, HidesMainAndCancelsTheClose) {
  FakeShell shell;
  EXPECT_TRUE(handle_close_request(shell, "main"));
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(shell.quit_status.has_value());
}

}  // namespace
}  // namespace orvantide
