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

TEST(SecondInstance, ForwardsALinkThenShowsAndFocusesMain) {
  FakeShell shell;
  on_second_instance(shell, {"/opt/orvantide", "orvantide://auth?token=t1"}, "/home/u");
  ASSERT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(shell.emitted[0].first, "deep-link");
  EXPECT_EQ(shell.emitted[0].second, nlohmann::json("orvantide://auth?token=t1"));
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
}

TEST(SecondInstance, WithoutALinkOnlyBringsTheWindowToTheFront) {
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"/opt/orvantide"}, {"/opt/orvantide", "ORVANTIDE://auth?token=x"}, {"/opt/orvantide", "x", "orvantide://a"}}) {
    FakeShell shell;
    on_second_instance(shell, argv, "/");
    EXPECT_TRUE(shell.emitted.empty());
    EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
  }
}

TEST(SecondInstance, EmitFailureStillShowsAndAMissingWindowIsIgnored) {
  FakeShell shell;
  shell.emit_ok = false;
  on_second_instance(shell, {"/opt/orvantide", "orvantide://auth?token=t"}, "/");
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));

  FakeShell no_window;
  no_window.has_main = false;
  on_second_instance(no_window, {"/opt/orvantide", "orvantide://auth?token=t"}, "/");
  EXPECT_EQ(no_window.emitted.size(), 1u);
}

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

TEST(CloseRequest, HidesMainAndCancelsTheClose) {
  FakeShell shell;
  EXPECT_TRUE(handle_close_request(shell, "main"));
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(shell.quit_status.has_value());
}

}  // namespace
}  // namespace orvantide
