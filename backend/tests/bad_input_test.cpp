// Bad input: every case answers a clear JSON error with the right status, never a crash and
// never a partial write. Each row says why the request must fail.
#include "test_server.hpp"

#include <gtest/gtest.h>

using namespace orvtest;

namespace {

enum class Auth { Session, None, Garbage };

struct BadCase {
  const char *name;
  const char *method;
  std::string path;
  std::string body;
  Auth auth;
  int status;
  const char *why;
};

std::string call_with(const std::string &field, const std::string &raw) {
  json base = {{"symbol", "AAPL"},     {"callType", "BUY"},       {"entryPrice", 100},
               {"targetPrice", 120},   {"stopLoss", 90},          {"timeHorizon", "SHORT"},
               {"reasoning", ""},      {"quantity", 1},           {"portfolioId", "default-portfolio"}};
  base[field] = json::parse(raw);
  return base.dump();
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::vector<BadCase> &cases() {
  static const std::vector<BadCase> all = {
      {"malformed_json", "POST", "/api/calls", "{\"symbol\": \"AAPL\",", Auth::Session, 400,
       "a truncated body cannot be read"},
      {"body_is_a_list", "POST", "/api/calls", "[1,2,3]", Auth::Session, 400, "a call is an object"},
      {"empty_body", "POST", "/api/calls", "", Auth::Session, 400, "nothing to create a call from"},
      {"price_as_text", "POST", "/api/calls", call_with("entryPrice", "\"100\""), Auth::Session, 400,
       "prices are numbers; text would be stored as garbage"},
      {"negative_price", "POST", "/api/calls", call_with("stopLoss", "-5"), Auth::Session, 400,
       "a price below zero is meaningless"},
      {"call_type_number", "POST", "/api/calls", call_with("callType", "5"), Auth::Session, 400,
       "the direction is BUY, SELL or HOLD"},
      {"unknown_call_type", "POST", "/api/calls", call_with("callType", "\"SHORT_SQUEEZE\""), Auth::Session, 400,
       "an unknown direction cannot be resolved"},
      {"unknown_horizon", "POST", "/api/calls", call_with("timeHorizon", "\"WEEK\""), Auth::Session, 400,
       "the horizon decides expiry; only SHORT, MEDIUM and LONG exist"},
      {"target_below_entry_for_buy", "POST", "/api/calls", call_with("targetPrice", "95"), Auth::Session, 400,
       "a buy whose target is below its entry contradicts itself"},
      {"zero_quantity", "POST", "/api/calls", call_with("quantity", "0"), Auth::Session, 400,
       "a position of nothing"},
      {"unknown_symbol_in_call", "POST", "/api/calls", call_with("symbol", "\"ZZZZZ\""), Auth::Session, 400,
       "a call on a symbol the market does not know can never be priced"},
      {"missing_symbol", "POST", "/api/calls", call_with("symbol", "null"), Auth::Session, 400,
       "the symbol is required"},
      {"reasoning_too_long", "POST", "/api/calls", call_with("reasoning", "\"" + std::string(3000, 'r') + "\""),
       Auth::Session, 400, "reasoning is bounded"},
      {"deeply_nested", "POST", "/api/calls", nested(200), Auth::Session, 400,
       "deep nesting is refused before parsing"},
      {"oversized_call", "POST", "/api/calls", std::string(100 * 1024, ' '), Auth::Session, 413,
       "call bodies are small; a large one is refused unread"},
      {"oversized_workspace", "POST", "/api/workspace",
       "{\"data\":{\"cells\":{\"A1\":{\"value\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}}}}", Auth::Session, 413,
       "the workspace has a size limit"},
      {"workspace_without_data", "POST", "/api/workspace", "{\"cells\":{}}", Auth::Session, 400,
       "the document travels under the key data"},
      {"workspace_cells_as_list", "POST", "/api/workspace", "{\"data\":{\"cells\":[]}}", Auth::Session, 400,
       "cells are a map from cell id to cell"},
      {"workspace_messages_as_object", "POST", "/api/workspace", "{\"data\":{\"messages\":{}}}", Auth::Session, 400,
       "messages are a list"},
      {"workspace_width_as_text", "POST", "/api/workspace", "{\"data\":{\"colWidths\":{\"A\":\"wide\"}}}",
       Auth::Session, 400, "column widths are numbers of pixels"},
      {"unknown_stock", "GET", "/api/market/stocks/ZZZZZ", "", Auth::Session, 404, "no such stock"},
      {"malformed_stock_symbol", "GET", "/api/market/stocks/AP%20PLE", "", Auth::Session, 404,
       "search asks for the typed text as a symbol; not found, not an error"},
      {"unknown_candles", "GET", "/api/market/candles/ZZZZZ?timeframe=1M", "", Auth::Session, 404, "no such stock"},
      {"bad_timeframe", "GET", "/api/market/candles/AAPL?timeframe=2W", "", Auth::Session, 400,
       "only the nine ranges exist"},
      {"unknown_fundamentals", "GET", "/api/market/fundamentals/ZZZZZ", "", Auth::Session, 404, "no such stock"},
      {"unknown_company_news", "GET", "/api/market/news/ZZZZZ", "", Auth::Session, 404, "no such stock"},
      {"insider_without_symbol", "GET", "/api/market/stock/insider-transactions?limit=5", "", Auth::Session, 400,
       "the symbol is required"},
      {"insider_unknown_symbol", "GET", "/api/market/stock/insider-transactions?symbol=ZZZZZ", "", Auth::Session, 404,
       "no such stock"},
      {"whales_limit_zero", "GET", "/api/v1/whales/transactions?limit=0", "", Auth::Session, 400,
       "a page of nothing"},
      {"whales_page_text", "GET", "/api/v1/whales/transactions?page=two", "", Auth::Session, 400,
       "pages are numbered"},
      {"whales_bad_type", "GET", "/api/v1/whales/transactions?type=HOLD", "", Auth::Session, 400,
       "transactions are bought or sold"},
      {"terminal_bad_stream", "GET", "/api/v1/terminal/signals?stream=rumours", "", Auth::Session, 400,
       "four streams exist"},
      {"terminal_confidence_above_one", "GET", "/api/v1/terminal/signals?minConfidence=2", "", Auth::Session, 400,
       "confidence is between 0 and 1"},
      {"close_unknown_call", "POST", "/api/calls/call_0000000000000000/close", "", Auth::Session, 404,
       "no such call"},
      {"close_malformed_id", "POST", "/api/calls/bad%20id!/close", "", Auth::Session, 404, "no such call"},
      {"calls_without_token", "GET", "/api/calls", "", Auth::None, 401, "calls belong to a user"},
      {"workspace_with_bad_token", "GET", "/api/workspace", "", Auth::Garbage, 401, "an unknown session"},
      {"market_without_token", "GET", "/api/market/stocks", "", Auth::None, 401, "every API path needs a session"},
      {"post_call_without_token", "POST", "/api/calls", call_with("symbol", "\"AAPL\""), Auth::None, 401,
       "no anonymous calls"},
      {"exchange_without_token_field", "POST", "/api/auth/desktop/exchange", "{}", Auth::None, 400,
       "the one-time token is required"},
      {"exchange_token_as_number", "POST", "/api/auth/desktop/exchange", "{\"token\":5}", Auth::None, 400,
       "tokens are text"},
      {"exchange_unknown_token", "POST", "/api/auth/desktop/exchange",
       "{\"token\":\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}", Auth::None, 401, "never issued"},
      {"validate_malformed", "POST", "/api/auth/desktop/validate", "not json", Auth::None, 400, "unreadable body"},
      {"unknown_api_path", "GET", "/api/nothing/here", "", Auth::Session, 404, "no such endpoint"},
      {"unsupported_method", "DELETE", "/api/calls", "", Auth::Session, 404, "calls are never deleted"},
  };
  return all;
}

class BadInput : public SharedServerSuite<BadInput, ::testing::TestWithParam<BadCase>> {
public:
  static constexpr const char *kUser = "bad-input";
};

TEST_P(BadInput, AnswersAClearJsonError) {
  const BadCase &c = GetParam();
  httplib::Headers h;
  if (c.auth == Auth::Session) h.emplace("Authorization", "Bearer " + token_);
  if (c.auth == Auth::Garbage) h.emplace("Authorization", "Bearer not-a-real-session-token");
  auto cli = server_->client();
  httplib::Result r = std::string(c.method) == "GET"      ? cli->Get(c.path, h)
                      : std::string(c.method) == "DELETE" ? cli->Delete(c.path, h)
                                                          : cli->Post(c.path, h, c.body, "application/json");
  ASSERT_TRUE(r) << c.why;
  EXPECT_EQ(r->status, c.status) << c.why << "\n" << r->body.substr(0, 300);
  EXPECT_NE(r->get_header_value("Content-Type").find("application/json"), std::string::npos) << c.why;
  const json body = json::parse(r->body, nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << c.why;
  EXPECT_EQ(body["success"], false) << c.why;
  EXPECT_TRUE(body["error"].is_string() && !body["error"].get<std::string>().empty()) << c.why;
  // Nothing was written by a refused request.
  const json calls = server_->get_json("/api/calls", token_);
  EXPECT_TRUE(calls["data"].empty()) << c.why;
  EXPECT_FALSE(server_->get_json("/api/workspace", token_)["data"].contains("data")) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BadCase> &param_info) { return std::string(param_info.param.name); });

TEST(RateLimit, TooManyRequestsAnswer429) {
  TestServerOptions o;
  o.rate_limit = 1;
  o.rate_burst = 3;
  TestServer s(o);
  const std::string t = s.sign_in("busy");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.get("/api/calls", t)->status, 200);
  auto r = s.get("/api/calls", t);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(json::parse(r->body)["success"], false);
  EXPECT_FALSE(r->get_header_value("Retry-After").empty());
  // Another user has their own allowance; time refills it.
  EXPECT_EQ(s.get("/api/calls", s.sign_in("calm"))->status, 200);
  s.clock().advance(1000);
  EXPECT_EQ(s.get("/api/calls", t)->status, 200);
}

} // namespace
