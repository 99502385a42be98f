// Calls, the feed and the workspace: shapes, user isolation, resolution against the market.
#include "test_server.hpp"

#include <gtest/gtest.h>

using namespace orvtest;

namespace {

json call_input(const std::string &symbol, const std::string &type, double entry, double target, double stop,
                const std::string &horizon = "MEDIUM") {
  return {{"symbol", symbol},         {"callType", type},     {"entryPrice", entry},
          {"targetPrice", target},    {"stopLoss", stop},     {"timeHorizon", horizon},
          {"reasoning", "test call"}, {"quantity", 3},        {"portfolioId", "default-portfolio"}};
}

double price_of(TestServer &s, const std::string &token, const std::string &symbol) {
  return s.get_json("/api/market/stocks/" + symbol, token)[0]["price"].get<double>();
}

class Calls : public ::testing::Test {
protected:
  TestServer s;
  std::string alice = s.sign_in("alice");
  std::string bob = s.sign_in("bob");

  json create(const std::string &token, const json &input) {
    auto r = s.post("/api/calls", token, input.dump());
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 201) << r->body;
    return json::parse(r->body);
  }
};

TEST_F(Calls, CreateListAndCloseInTheChosenShape) {
  const double p = price_of(s, alice, "AAPL");
  const json created = create(alice, call_input("AAPL", "BUY", p, p * 1.5, p * 0.5));
  // Envelope for the signals store, the call's fields at the top level for the calls store.
  EXPECT_EQ(created["success"], true);
  const std::string id = created["data"]["id"];
  EXPECT_EQ(created["id"], id);
  EXPECT_TRUE(created["createdAt"].is_number_integer());
  EXPECT_EQ(created["data"]["createdAt"], created["createdAt"]);
  EXPECT_EQ(created["data"]["status"], "ACTIVE");
  EXPECT_EQ(created["data"]["authorId"], "alice");

  const json list = s.get_json("/api/calls", alice);
  EXPECT_EQ(list["success"], true);
  ASSERT_TRUE(list["data"].is_array());
  ASSERT_EQ(list["data"].size(), 1u);
  const json &c = list["data"][0];
  EXPECT_EQ(c["id"], id);
  EXPECT_EQ(c["symbol"], "AAPL");
  EXPECT_EQ(c["callType"], "BUY");
  EXPECT_EQ(c["type"], "BUY");
  EXPECT_DOUBLE_EQ(c["entryPrice"].get<double>(), p);
  EXPECT_EQ(c["timeHorizon"], "MEDIUM");
  EXPECT_EQ(c["reasoning"], "test call");
  EXPECT_EQ(c["quantity"], 3);
  EXPECT_EQ(c["portfolioId"], "default-portfolio");
  EXPECT_EQ(c["visibility"], "public");
  EXPECT_TRUE(c["closedAt"].is_null());
  EXPECT_TRUE(c["pnlPercent"].is_number());

  s.clock().advance(60 * 1000);
  auto closed = s.post("/api/calls/" + id + "/close", alice, "");
  ASSERT_TRUE(closed);
  ASSERT_EQ(closed->status, 200) << closed->body;
  const json cj = json::parse(closed->body);
  EXPECT_EQ(cj["id"], id);
  EXPECT_EQ(cj["status"], "MANUAL_CLOSE");
  EXPECT_EQ(cj["closedAt"], kMarketOpenNoon + 60 * 1000);
  EXPECT_EQ(cj["data"]["status"], "MANUAL_CLOSE");
  // Closing again answers the call as it stands.
  auto twice = s.post("/api/calls/" + id + "/close", alice, "");
  EXPECT_EQ(twice->status, 200);
  EXPECT_EQ(json::parse(twice->body)["closedAt"], cj["closedAt"]);
  EXPECT_EQ(s.get_json("/api/calls", alice)["data"][0]["status"], "MANUAL_CLOSE");
}

// The server's price rules are exactly those of the signal dialog's step 2: whatever the dialog
// lets through is accepted (a hold has no side rule), and what it refuses is refused here too.
struct DirectionCase {
  const char *type;
  double entry, target, stop;
  int status;
};

class CallDirections : public SharedServerSuite<CallDirections, ::testing::TestWithParam<DirectionCase>> {
public:
  static constexpr const char *kUser = "directions";
};

TEST_P(CallDirections, FollowTheDialogsRules) {
  const auto &c = GetParam();
  auto r = server_->post("/api/calls", token_, call_input("AAPL", c.type, c.entry, c.target, c.stop).dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, c.status) << c.type << " " << c.entry << "/" << c.target << "/" << c.stop << ": " << r->body;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallDirections,
    ::testing::Values(DirectionCase{"BUY", 100, 110, 90, 201}, DirectionCase{"SELL", 100, 90, 110, 201},
                      DirectionCase{"HOLD", 100, 90, 110, 201}, DirectionCase{"HOLD", 100, 100, 100, 201},
                      DirectionCase{"HOLD", 100, 120, 80, 201},
                      // Entered in rupees and divided by the rate: the order of the prices stays.
                      DirectionCase{"BUY", 21000.0 / 85.6, 21000.01 / 85.6, 20999.99 / 85.6, 201},
                      DirectionCase{"BUY", 100, 100, 90, 400}, DirectionCase{"BUY", 100, 110, 100, 400},
                      DirectionCase{"SELL", 100, 100, 110, 400}, DirectionCase{"SELL", 100, 90, 100, 400},
                      DirectionCase{"SELL", 100, 110, 120, 400}, DirectionCase{"HOLD", 100, 0, 110, 400}),
    [](const ::testing::TestParamInfo<DirectionCase> &param_info) {
      return std::string(param_info.param.type) + "_" + std::to_string(param_info.index) +
             (param_info.param.status == 201 ? "_accepted" : "_refused");
    });

TEST_F(Calls, ReasoningIsBoundedInCharactersNotBytes) {
  std::string accented;
  for (int i = 0; i < 2000; ++i) accented += "\xC3\xA9"; // e with an acute accent: two bytes, one character
  json in = call_input("AAPL", "BUY", 100, 110, 90);
  in["reasoning"] = accented;
  auto ok = s.post("/api/calls", alice, in.dump());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 201) << ok->body;
  EXPECT_EQ(json::parse(ok->body)["reasoning"], accented);
  in["reasoning"] = accented + "\xC3\xA9";
  EXPECT_EQ(s.post("/api/calls", alice, in.dump())->status, 400);
}

TEST_F(Calls, UsersSeeAndChangeOnlyTheirOwn) {
  const double p = price_of(s, alice, "MSFT");
  const std::string a_id = create(alice, call_input("MSFT", "BUY", p, p * 2, p / 2))["id"];
  create(bob, call_input("MSFT", "SELL", p, p / 2, p * 2));
  const json a_list = s.get_json("/api/calls", alice)["data"];
  const json b_list = s.get_json("/api/calls", bob)["data"];
  ASSERT_EQ(a_list.size(), 1u);
  ASSERT_EQ(b_list.size(), 1u);
  EXPECT_EQ(a_list[0]["authorId"], "alice");
  EXPECT_EQ(b_list[0]["authorId"], "bob");
  // Bob cannot close Alice's call: to him it does not exist.
  auto r = s.post("/api/calls/" + a_id + "/close", bob, "");
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(s.get_json("/api/calls", alice)["data"][0]["status"], "ACTIVE");
  // Workspaces are separate.
  ASSERT_EQ(s.post("/api/workspace", alice, json{{"data", {{"cells", {{"A1", {{"value", "alice"}}}}}}}}.dump())->status,
            200);
  EXPECT_FALSE(s.get_json("/api/workspace", bob)["data"].contains("data"));
  EXPECT_EQ(s.get_json("/api/workspace", alice)["data"]["data"]["cells"]["A1"]["value"], "alice");
}

TEST_F(Calls, FeedListsEveryonesPublicCallsWithResults) {
  const double p = price_of(s, alice, "NVDA");
  create(alice, call_input("NVDA", "BUY", p * 0.9, p * 2, p * 0.5));
  create(bob, call_input("NVDA", "SELL", p * 1.1, p * 0.5, p * 2));
  json priv = call_input("NVDA", "BUY", p, p * 2, p * 0.5);
  priv["visibility"] = "private";
  create(bob, priv);
  const json feed = s.get_json("/api/calls/feed", alice);
  EXPECT_EQ(feed["success"], true);
  ASSERT_EQ(feed["data"].size(), 2u) << "the private call stays out";
  for (const auto &c : feed["data"]) {
    for (const char *k : {"id", "symbol", "callType", "status", "timeHorizon", "reasoning", "authorId"})
      EXPECT_TRUE(c[k].is_string()) << k;
    for (const char *k : {"entryPrice", "targetPrice", "stopLoss", "createdAt", "pnlPercent"})
      EXPECT_TRUE(c[k].is_number()) << k;
    // Both calls are about 11% and 9% in profit at the current price.
    const double expected = c["authorId"] == "alice" ? (1 / 0.9 - 1) * 100 : (1 - 1 / 1.1) * 100;
    EXPECT_NEAR(c["pnlPercent"].get<double>(), expected, 0.05) << c["authorId"];
  }
}

TEST_F(Calls, TargetsStopsAndHorizonsResolveAgainstTheMarket) {
  const double p = price_of(s, alice, "TSLA");
  // A target just above the price and a stop just below: one of them is reached within days.
  const std::string tight = create(alice, call_input("TSLA", "BUY", p, p * 1.01, p * 0.99, "SHORT"))["id"];
  const std::string hold = create(alice, call_input("TSLA", "HOLD", p, p * 10, p * 0.1, "SHORT"))["id"];
  s.clock().advance(3LL * 24 * 3600 * 1000);
  json calls = s.get_json("/api/calls", alice)["data"];
  for (const auto &c : calls) {
    if (c["id"] == tight) {
      EXPECT_EQ(c["status"], "CLOSED");
      ASSERT_TRUE(c["exitPrice"].is_number());
      const double exit = c["exitPrice"];
      if (c["outcome"] == "TARGET_HIT") EXPECT_GE(exit, p * 1.01);
      else {
        EXPECT_EQ(c["outcome"], "STOP_HIT");
        EXPECT_LE(exit, p * 0.99);
      }
      EXPECT_GT(c["closedAt"].get<int64_t>(), kMarketOpenNoon);
      EXPECT_LE(c["closedAt"].get<int64_t>(), s.clock().now_ms());
    } else {
      EXPECT_EQ(c["status"], "ACTIVE") << "a hold call has no target or stop to reach";
    }
  }
  s.clock().advance(5LL * 24 * 3600 * 1000); // past the seven days of a short horizon
  calls = s.get_json("/api/calls", alice)["data"];
  for (const auto &c : calls)
    if (c["id"] == hold) {
      EXPECT_EQ(c["status"], "EXPIRED");
      EXPECT_EQ(c["closedAt"], kMarketOpenNoon + 7LL * 24 * 3600 * 1000);
    }
  // The resolution is stored: a restart keeps it.
  s.restart();
  const json after = s.get_json("/api/calls", alice);
  ASSERT_EQ(after["data"].size(), 2u);
  for (const auto &c : after["data"]) EXPECT_NE(c["status"], "ACTIVE");
}

TEST(Workspace, SavesAndLoadsTheWholeDocument) {
  TestServer s;
  const std::string t = s.sign_in("wendy");
  // Never saved: no document, so the grid keeps its defaults.
  const json empty = s.get_json("/api/workspace", t);
  EXPECT_EQ(empty["success"], true);
  EXPECT_FALSE(empty["data"].contains("data"));

  const json doc = {{"cells", {{"A1", {{"value", "Ticker"}, {"style", {{"bold", true}}}}}, {"B2", {{"value", "=SUM(1,2)"}}}}},
                    {"colWidths", {{"A", 140}}},
                    {"messages", {{{"role", "user"}, {"content", "Build a model"}, {"timestamp", 1}}}},
                    {"charts", json::array({{{"id", "c1"}, {"type", "line"}}})}};
  auto r = s.post("/api/workspace", t, json{{"data", doc}}.dump());
  ASSERT_EQ(r->status, 200) << r->body;
  json loaded = s.get_json("/api/workspace", t);
  EXPECT_EQ(loaded["data"]["data"], doc);
  EXPECT_EQ(loaded["data"]["updatedAt"], kMarketOpenNoon);

  // A save replaces the whole document.
  const json smaller = {{"cells", json::object()}, {"colWidths", {{"A", 90}}}, {"messages", json::array()}, {"charts", json::array()}};
  ASSERT_EQ(s.post("/api/workspace", t, json{{"data", smaller}}.dump())->status, 200);
  EXPECT_EQ(s.get_json("/api/workspace", t)["data"]["data"], smaller);

  // Restart keeps it.
  s.restart();
  EXPECT_EQ(s.get_json("/api/workspace", t)["data"]["data"], smaller);
}

// The grid keeps an assistant's update for any cell id (inside A1-T50 or not) and saves the
// whole document every time: refusing such an entry would refuse every later save.
TEST(Workspace, EntriesOutsideTheGridAreStoredLikeAnyOther) {
  TestServer s;
  const std::string t = s.sign_in("outside");
  const json doc = {{"cells",
                     {{"A1", {{"value", "1"}}},
                      {"Z999", {{"value", "beyond the columns"}}},
                      {"Revenue forecast for the next fiscal year (USD)", {{"value", "12"}, {"style", nullptr}}},
                      {"", {{"value", "no id"}}}}},
                    {"colWidths", {{"A", 120}}},
                    {"messages", json::array()},
                    {"charts", json::array()}};
  auto r = s.post("/api/workspace", t, json{{"data", doc}}.dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(s.get_json("/api/workspace", t)["data"]["data"], doc);
}

TEST(Workspace, LargeDocumentsUpToTheLimit) {
  TestServerOptions o;
  o.workspace_limit = 200 * 1024;
  TestServer s(o);
  const std::string t = s.sign_in("big");
  json cells = json::object();
  for (int i = 0; i < 1000; ++i) cells["A" + std::to_string(i)] = {{"value", std::string(100, 'x')}};
  ASSERT_EQ(s.post("/api/workspace", t, json{{"data", {{"cells", cells}}}}.dump())->status, 200);
  for (int i = 1000; i < 2500; ++i) cells["A" + std::to_string(i)] = {{"value", std::string(100, 'x')}};
  auto r = s.post("/api/workspace", t, json{{"data", {{"cells", cells}}}}.dump());
  EXPECT_EQ(r->status, 413);
  // The refused save changed nothing.
  EXPECT_EQ(s.get_json("/api/workspace", t)["data"]["data"]["cells"].size(), 1000u);
}

} // namespace
