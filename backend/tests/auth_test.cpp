// The desktop sign-in road and sessions, over HTTP against the real server.
#include "auth/crypto.hpp"
#include "db/db.hpp"
#include "test_server.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <regex>
#include <utility>
#include <sstream>

using namespace orvtest;

namespace {

// Parses without exceptions, so a body that is not JSON gives a discarded value instead of
// throwing, and a missing response gives null.
json body_of(const httplib::Result &r) { return r ? json::parse(r->body, nullptr, false) : json(nullptr); }

// Each call takes a fresh client from the server and sends the body as JSON.
httplib::Result post_json(const TestServer &s, const std::string &path, const json &body) {
  return s.client()->Post(path, body.dump(), "application/json");
}

TEST(SignIn, TheWholeRoad) {
  TestServer s;
  auto c = s.client();

  // The page the browser opens: a form posting username and password, with "create" for new accounts.
  auto page = c->Get("/api/auth/desktop/initiate");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page->body.find(R"(action="/api/auth/desktop/login")"), std::string::npos);
  EXPECT_NE(page->body.find(R"(name="username")"), std::string::npos);
  EXPECT_NE(page->body.find(R"(name="password")"), std::string::npos);
  EXPECT_NE(page->body.find(R"(name="create")"), std::string::npos);
  // DENY keeps the sign-in form out of frames on other pages.
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  // Under "no-referrer" browsers post the form with "Origin: null", which the form refuses.
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "same-origin");

  // Creating the account answers 303 to the app's link; the body shows the token too.
  auto created = s.post_login("alice", "correct+horse", true);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 303);
  // The token is read from the 303's Location; 256 bits in unpadded base64url take ceil(256 / 6) =
  // 43 characters.
  const std::string ott = TestServer::token_from_location(created);
  ASSERT_EQ(ott.size(), 43u) << "256 random bits in base64url";
  // The redirect body also shows the token, for when the app link does not open.
  EXPECT_NE(created->body.find(ott), std::string::npos);

  // Exchange: the session token in data.sessionToken.
  auto ex = post_json(s, "/api/auth/desktop/exchange", {{"token", ott}});
  ASSERT_TRUE(ex);
  ASSERT_EQ(ex->status, 200) << ex->body;
  const json exj = body_of(ex);
  EXPECT_EQ(exj["success"], true);
  const std::string session = exj["data"]["sessionToken"];
  EXPECT_EQ(session.size(), 43u);
  // The session token is a new value, not the one-time token reused.
  EXPECT_NE(session, ott);

  // The one-time token is single-use.
  auto again = post_json(s, "/api/auth/desktop/exchange", {{"token", ott}});
  ASSERT_TRUE(again);
  // A second exchange of the same token is refused with 401 and success false.
  EXPECT_EQ(again->status, 401);
  EXPECT_EQ(body_of(again)["success"], false);

  // Validation: data.valid is true.
  auto v = post_json(s, "/api/auth/desktop/validate", {{"sessionToken", session}});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->status, 200);
  EXPECT_EQ(body_of(v)["data"]["valid"], true);

  // The session opens the API.
  EXPECT_EQ(s.get("/api/calls", session)->status, 200);
  EXPECT_EQ(s.get("/api/calls", "")->status, 401);

  // Signing in again (no "create") gives a new token for the same account.
  auto signin = s.post_login("alice", "correct+horse", false);
  EXPECT_EQ(signin->status, 303);
  EXPECT_FALSE(TestServer::token_from_location(signin).empty());

  // Sign-out ends the session: validation and the API refuse it afterwards.
  auto out = post_json(s, "/api/auth/desktop/signout", {{"sessionToken", session}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 200);
  // After sign-out both validation and the API refuse the session.
  EXPECT_EQ(post_json(s, "/api/auth/desktop/validate", {{"sessionToken", session}})->status, 401);
  EXPECT_EQ(s.get("/api/calls", session)->status, 401);
}

// Both tokens come from one moment on the server's test clock, which advance moves forward without
// waiting; early is exchanged 4:59 after issue and late 5:01 after, so the lifetime lies between
// the two. The first post_login creates the account and its token goes unused.
TEST(SignIn, OneTimeTokensExpireAfterFiveMinutes) {
  TestServer s;
  s.post_login("bob", "password123", true);
  const std::string early = TestServer::token_from_location(s.post_login("bob", "password123", false));
  const std::string late = TestServer::token_from_location(s.post_login("bob", "password123", false));
  s.clock().advance(5 * 60 * 1000 - 1000); // 4:59 later: still valid
  EXPECT_EQ(post_json(s, "/api/auth/desktop/exchange", {{"token", early}})->status, 200);
  s.clock().advance(2000); // 5:01 later: expired
  EXPECT_EQ(post_json(s, "/api/auth/desktop/exchange", {{"token", late}})->status, 401);
}

// Eight threads exchange one token at once; exactly one must get a session and the other seven
// 401, so the token is spent once even when requests overlap.
TEST(SignIn, ConcurrentExchangesOfOneTokenYieldOneSession) {
  TestServer s;
  const std::string ott = TestServer::token_from_location(s.post_login("racer", "password123", true));
  std::atomic<int> ok{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto r = post_json(s, "/api/auth/desktop/exchange", {{"token", ott}});
      if (r && r->status == 200) ++ok;
      if (r && r->status == 401) ++refused;
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(refused.load(), 7);
}

TEST(SignIn, SessionsExpire) {
  TestServer s;
  const std::string session = s.sign_in("carol");
  // 29 days after sign-in the session still works; two days more, 31 in all, and both the API and
  // validation refuse it, so the lifetime falls between.
  s.clock().advance(29LL * 24 * 3600 * 1000);
  EXPECT_EQ(s.get("/api/calls", session)->status, 200);
  s.clock().advance(2LL * 24 * 3600 * 1000);
  EXPECT_EQ(s.get("/api/calls", session)->status, 401);
  EXPECT_EQ(post_json(s, "/api/auth/desktop/validate", {{"sessionToken", session}})->status, 401);
}

TEST(SignIn, FailuresAnswerThePageWithoutAToken) {
  TestServer s;
  s.post_login("dave", "password123", true);
  // Each case gives credentials, the create flag, the expected status and a text the returned page
  // must hold. A wrong password and an unknown name get the same status and message; "DAVE"
  // collides with the existing account; names must be 3 to 32 characters and passwords at least 8.
  struct Case {
    std::string user, pass;
    bool create;
    int status;
    const char *message;
  } cases[] = {
      {"dave", "wrong-password", false, 401, "Wrong user name or password"},
      {"nobody", "password123", false, 401, "Wrong user name or password"},
      {"DAVE", "password123", true, 409, "taken"}, // names compare without case
      {"x", "password123", true, 400, "3 to 32"},
      {"eve", "short", true, 400, "at least 8"},
  };
  for (const auto &c : cases) {
    auto r = s.post_login(c.user, c.pass, c.create);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.user;
    // No Location header means no redirect and so no token handed out.
    EXPECT_TRUE(r->get_header_value("Location").empty()) << c.user;
    EXPECT_NE(r->body.find(c.message), std::string::npos) << c.user;
    EXPECT_NE(r->body.find("<form"), std::string::npos) << "the page comes back";
  }
}

TEST(SignIn, ManualModeShowsTheTokenWithoutRedirect) {
  TestServer s;
  // The fourth argument is appended to the form; "&manual=1" asks for a page showing the token
  // instead of the redirect.
  auto r = s.post_login("frank", "password123", true, "&manual=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::smatch m = [&] {
    std::smatch mm;
    // Group 1 captures the 43-character token from the app link; size 2 is the whole match plus
    // that group.
    std::regex_search(r->body, mm, std::regex(R"(orvantide://auth\?token=([A-Za-z0-9_-]{43}))"));
    return mm;
  }();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(post_json(s, "/api/auth/desktop/exchange", {{"token", m[1].str()}})->status, 200);
}

// In a plain browser the client opens the page with "?manual=1"; the token page then hands the
// token to the Orvantide tab of the same origin over the channel the client listens on.
TEST(SignIn, BrowserModeTicksShowTheTokenAndHandsItToTheOrvantideTab) {
  TestServer s;
  auto c = s.client();
  // The box must be ticked only when manual has the value "1"; group 1 records whether " checked"
  // appeared.
  const std::regex checkbox(R"re(<input type="checkbox" name="manual" value="1"( checked)?>)re");
  const std::pair<const char *, bool> pages[] = {
      {"/api/auth/desktop/initiate", false},
      {"/api/auth/desktop/initiate?manual=1", true},
      {"/api/auth/desktop/initiate?manual=", false}, // an empty value is no choice
  };
  for (const auto &[path, ticked] : pages) {
    auto page = c->Get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << path;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page->body, m, checkbox)) << path;
    EXPECT_EQ(m[1].matched, ticked) << path;
  }

  auto r = s.post_login("hana", "password123", true, "&manual=1");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  std::smatch token;
  // The token sits in a code element; the script finds it there with querySelector and sends it on
  // the "orvantide-auth" BroadcastChannel.
  ASSERT_TRUE(std::regex_search(r->body, token, std::regex(R"(<code class="token">([A-Za-z0-9_-]{43})</code>)")));
  std::smatch script;
  ASSERT_TRUE(std::regex_search(r->body, script, std::regex(R"(<script>([\s\S]*?)</script>)")));
  const std::string code = script[1].str();
  EXPECT_NE(code.find(R"(new BroadcastChannel("orvantide-auth"))"), std::string::npos);
  EXPECT_NE(code.find(R"(document.querySelector("code.token"))"), std::string::npos);
  // The token must not appear in the script's text, which is the text whose hash the policy below
  // names.
  EXPECT_EQ(code.find(token[1].str()), std::string::npos) << "the token is read from the page, not written into code";
  EXPECT_NE(r->body.find(R"(id="handoff")"), std::string::npos);

  // The policy lets exactly this script run, and nothing inline besides.
  const std::string policy = r->get_header_value("Content-Security-Policy");
  std::smatch directive;
  ASSERT_TRUE(std::regex_search(policy, directive, std::regex("script-src ([^;]*)"))) << policy;
  // script-src must hold only the SHA-256 of this script's text, so a browser runs this inline
  // script and no other.
  EXPECT_EQ(directive[1].str(), "'sha256-" + orv::crypto::sha256_base64(code) + "'");

  // The answer that redirects to the app (never rendered by browsers) carries no script.
  auto redirected = s.post_login("hana", "password123", false);
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->status, 303);
  // The 303 answer carries no script.
  EXPECT_EQ(redirected->body.find("<script"), std::string::npos);
}

TEST(SignIn, RepeatedFailuresAreRateLimited) {
  TestServer s;
  s.post_login("gina", "password123", true);
  // Five wrong passwords each get 401; the next attempt is then locked even with the right
  // password, answering 429 with Retry-After and no token.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.post_login("gina", "bad-password", false)->status, 401);
  // Locked for this user name, even with the right password.
  auto locked = s.post_login("gina", "password123", false);
  EXPECT_EQ(locked->status, 429);
  EXPECT_FALSE(locked->get_header_value("Retry-After").empty());
  EXPECT_TRUE(TestServer::token_from_location(locked).empty());
  // The window passes.
  s.clock().advance(15 * 60 * 1000 + 1000);
  // 15 minutes and one second later the lock has lifted and the right password signs in.
  EXPECT_EQ(s.post_login("gina", "password123", false)->status, 303);
}

// Attempts that arrive together count against their limit like attempts one after another: each
// is admitted only while the limit leaves room, so a burst of parallel guesses gets no more tries.
struct BurstCase {
  const char *name;
  int counted; // the status of an attempt that was let through
  // Makes one request, given the server and the thread's index so each thread can vary names or
  // tokens.
  std::function<httplib::Result(TestServer &, int)> attempt;
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const BurstCase &c, std::ostream *os) { *os << c.name; }

class SignInBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(SignInBurst, ParallelAttemptsStayWithinTheLimit) {
  const BurstCase &c = GetParam();
  // With a limit of 3 and 8 parallel attempts, exactly 3 must get the counted status and the other
  // 5 must get 429.
  constexpr int kLimit = 3, kAttempts = 8;
  TestServerOptions options;
  options.auth.failures_per_user = kLimit;
  // Creating "burst" below uses one account from the same address, leaving 4 − 1 = 3 for the
  // burst, the same as the other limits.
  options.auth.accounts_per_address = kLimit + 1; // the account that the guesses aim at comes first
  options.auth.exchange_failures_per_address = kLimit;
  TestServer s(options);
  ASSERT_EQ(s.post_login("burst", "password123", true)->status, 303);
  std::atomic<int> counted{0}, limited{0};
  // Threads append unexpected answers under the mutex; the text is printed only when the 429 count
  // is off.
  std::mutex others_mutex;
  std::string others;
  std::vector<std::thread> threads;
  for (int i = 0; i < kAttempts; ++i)
    threads.emplace_back([&, i] {
      auto r = c.attempt(s, i);
      if (r && r->status == c.counted) ++counted;
      else if (r && r->status == 429) ++limited;
      else {
        std::lock_guard lock(others_mutex);
        // httplib::to_string names the connection error when no answer came.
        others += (r ? std::to_string(r->status) + " " + r->body : "no answer: " + httplib::to_string(r.error())) + "\n";
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counted.load(), kLimit);
  EXPECT_EQ(limited.load(), kAttempts - kLimit) << others;
}

// Each case is named after its name field. In the exchange case each thread's token is 43 'A's
// with the index written over the start, so index 5 gives "5" followed by 42 'A's: eight distinct
// tokens of the right form, none ever issued.
INSTANTIATE_TEST_SUITE_P(
    Limits, SignInBurst,
    ::testing::Values(
        BurstCase{"WrongPasswordsForOneUser", 401,
                  [](TestServer &s, int) { return s.post_login("burst", "bad-password", false); }},
        BurstCase{"AccountsFromOneAddress", 303,
                  [](TestServer &s, int i) { return s.post_login("new" + std::to_string(i), "password123", true); }},
        BurstCase{"FailedExchangesFromOneAddress", 401,
                  [](TestServer &s, int i) {
                    std::string token(43, 'A');
                    token.replace(0, std::to_string(i).size(), std::to_string(i));
                    return post_json(s, "/api/auth/desktop/exchange", {{"token", token}});
                  }}),
    [](const ::testing::TestParamInfo<BurstCase> &p) { return std::string(p.param.name); });

// An admitted attempt that succeeds gives its place back: sign-ins and exchanges that work never
// add up to a lock-out.
TEST(SignIn, SuccessesDoNotCountTowardTheLimits) {
  // Every limit is 2; five sign-ins, each followed by its exchange, must all succeed.
  TestServerOptions options;
  options.auth.failures_per_user = 2;
  options.auth.failures_per_address = 2;
  options.auth.exchange_failures_per_address = 2;
  TestServer s(options);
  ASSERT_EQ(s.post_login("steady", "password123", true)->status, 303);
  for (int i = 0; i < 5; ++i) {
    auto r = s.post_login("steady", "password123", false);
    ASSERT_EQ(r->status, 303) << "sign-in " << i;
    EXPECT_EQ(post_json(s, "/api/auth/desktop/exchange", {{"token", TestServer::token_from_location(r)}})->status, 200)
        << "exchange " << i;
  }
  // One failure then a success: the user's count starts again, the address keeps the failure.
  EXPECT_EQ(s.post_login("steady", "bad-password", false)->status, 401);
  // The user's count goes 1, back to 0 on this success, then 1 again; the address keeps both
  // failures, so with its limit of 2 the next attempt is refused even with the right password.
  EXPECT_EQ(s.post_login("steady", "password123", false)->status, 303);
  EXPECT_EQ(s.post_login("steady", "bad-password", false)->status, 401);
  EXPECT_EQ(s.post_login("steady", "password123", false)->status, 429) << "two failures from this address";
}

TEST(SignIn, FormPostsFromOtherSitesAreRefused) {
  TestServer s;
  httplib::Headers h = {{"Origin", "http://evil.example"}};
  auto r = s.client()->Post("/api/auth/desktop/login", h, "username=mallory&password=password123&create=1",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(r->get_header_value("Location").empty());
  // Nor from opaque origins (sandboxed frames, data: pages).
  h = {{"Origin", "null"}};
  r = s.client()->Post("/api/auth/desktop/login", h, "username=mallory&password=password123&create=1",
                       "application/x-www-form-urlencoded");
  EXPECT_EQ(r->status, 403);
  // The server's own page posts with its own origin.
  h = {{"Origin", "http://127.0.0.1:" + std::to_string(s.port())}};
  r = s.client()->Post("/api/auth/desktop/login", h, "username=mallory&password=password123&create=1",
                       "application/x-www-form-urlencoded");
  EXPECT_EQ(r->status, 303);
}

TEST(SignIn, SecretsAreStoredOnlyAsHashes) {
  TestServer s;
  const std::string session = s.sign_in("henry", "password123");
  orv::db::Connection conn(s.data_dir() / "orvantide.db");
  // Reads the sessions table directly: one row for the one session, its token_hash 32 bytes long,
  // the size of a raw SHA-256 digest, and not containing the token.
  auto st = conn.prepare("SELECT token_hash FROM sessions");
  int rows = 0;
  while (st.step()) {
    ++rows;
    const auto text = st.get_text(0);
    EXPECT_EQ(text.size(), 32u) << "a SHA-256 digest";
    EXPECT_EQ(text.find(session), std::string::npos);
  }
  EXPECT_EQ(rows, 1);
  auto pw = conn.prepare("SELECT password_hash FROM users");
  ASSERT_TRUE(pw.step());
  // Password hashes must be argon2id strings, recognised by their "$argon2id$" prefix.
  EXPECT_EQ(pw.get_text(0).rfind("$argon2id$", 0), 0u);
  // The database file does not hold the session token anywhere.
  std::ifstream f(s.data_dir() / "orvantide.db", std::ios::binary);
  std::ostringstream all;
  all << f.rdbuf();
  // The write-ahead log is read as well, since SQLite can hold recent writes only in the -wal file
  // until a checkpoint.
  std::ifstream wal(s.data_dir() / "orvantide.db-wal", std::ios::binary);
  all << wal.rdbuf();
  EXPECT_EQ(all.str().find(session), std::string::npos);
  EXPECT_EQ(all.str().find("password123"), std::string::npos);
}

TEST(SignIn, TheLogNeverHoldsATokenOrPassword) {
  // Capture everything the server writes to standard error during a sign-in road.
  TempDir dir;
  const auto log_file = dir.path() / "log.txt";
  // Flushes stderr before pointing descriptor 2 at the file, so output buffered earlier is not
  // written into the capture.
  fflush(stderr);
  // saved keeps the original stderr so it can be put back.
  const int saved = dup(2);
  const int fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  const auto old_level = orv::Log::level();
  // The server logs at debug level during the capture; the earlier level is restored afterwards.
  orv::Log::set_level(orv::LogLevel::Debug);
  std::string ott, session;
  {
    // The scope destroys the TestServer before stderr is restored, so output from its shutdown is
    // captured too.
    TestServer s;
    auto r = s.post_login("ivy", "S3cret-Passphrase", true);
    ott = TestServer::token_from_location(r);
    auto ex = post_json(s, "/api/auth/desktop/exchange", {{"token", ott}});
    session = body_of(ex)["data"]["sessionToken"];
    s.get("/api/calls", session);
    post_json(s, "/api/auth/desktop/validate", {{"sessionToken", session}});
    post_json(s, "/api/auth/desktop/signout", {{"sessionToken", session}});
  }
  orv::Log::set_level(old_level);
  // This flush pushes pending output into the file before descriptor 2 points back to the saved
  // stderr.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::ifstream in(log_file);
  std::ostringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(ott.empty());
  // Finding the request log entry shows the capture worked, so the absence checks below do not
  // pass on an empty file.
  EXPECT_NE(text.str().find("\"msg\":\"request\""), std::string::npos) << "the request log was captured";
  EXPECT_EQ(text.str().find(ott), std::string::npos);
  EXPECT_EQ(text.str().find(session), std::string::npos);
  EXPECT_EQ(text.str().find("S3cret-Passphrase"), std::string::npos);
}

// Every path under "/api" but the sign-in ones answers 401 without a valid session, whatever the
// body; none of them leaks data or writes anything for an anonymous caller.
TEST(Access, EveryApiPathButSignInNeedsASession) {
  TestServer s;
  const std::string session = s.sign_in("owner");
  // Market, whale, AI, terminal, call and workspace paths, read with GET and written with POST.
  const std::pair<const char *, const char *> paths[] = {
      {"GET", "/api/market/snapshot"},
      {"GET", "/api/market/stocks"},
      {"GET", "/api/market/stocks?symbols=AAPL,MSFT"},
      {"GET", "/api/market/stocks?search=apple"},
      {"GET", "/api/market/stocks/AAPL"},
      {"GET", "/api/market/candles/AAPL?timeframe=1M"},
      {"GET", "/api/market/fundamentals/AAPL"},
      {"GET", "/api/market/news"},
      {"GET", "/api/market/news/AAPL"},
      {"GET", "/api/market/stock/insider-transactions?symbol=AAPL&limit=5"},
      {"GET", "/api/v1/whales/transactions?type=ALL&limit=50&page=1"},
      {"GET", "/api/v1/whales/sec-grouped?limit=50&days=30&max=50"},
      {"GET", "/api/v1/whales/stats"},
      {"GET", "/api/ai/signals/top"},
      {"GET", "/api/ai/regime/latest"},
      {"GET", "/api/ai/macro"},
      {"GET", "/api/v1/terminal/signals?"},
      {"GET", "/api/calls"},
      {"GET", "/api/calls/feed"},
      {"POST", "/api/calls"},
      {"POST", "/api/calls/call_000000000000000000000000/close"},
      {"GET", "/api/workspace"},
      {"POST", "/api/workspace"},
  };
  // The POST bodies are well formed, so a 401 comes from the missing session and not from a bad
  // body; workspace paths get the workspace body, the rest get the call.
  const std::string call = R"({"symbol":"AAPL","callType":"BUY","entryPrice":100,"targetPrice":110,"stopLoss":90,"timeHorizon":"SHORT"})";
  const std::string workspace = R"({"data":{"cells":{"A1":{"value":"anonymous"}}}})";
  for (const auto &[method, path] : paths) {
    // Four ways to lack a session: no header, "Bearer " with no token, a 43-character token that
    // was never issued, and a Basic scheme.
    for (const std::string auth : {"", "Bearer ", "Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Basic b3duZXI6eA=="}) {
      httplib::Headers h;
      if (!auth.empty()) h.emplace("Authorization", auth);
      auto cli = s.client();
      // A std::string copy of the path, so find can check for "workspace".
      const std::string p = path;
      auto r = std::string(method) == "GET"
                   ? cli->Get(path, h)
                   : cli->Post(path, h, p.find("workspace") != std::string::npos ? workspace : call, "application/json");
      ASSERT_TRUE(r) << method << " " << path;
      EXPECT_EQ(r->status, 401) << method << " " << path << " with '" << auth << "'";
      EXPECT_EQ(body_of(r)["success"], false) << path;
    }
  }
  // Afterwards the owner sees no calls, an empty feed and no saved workspace data, so no anonymous
  // POST was stored.
  EXPECT_TRUE(s.get_json("/api/calls", session)["data"].empty()) << "no anonymous call reached anyone";
  EXPECT_TRUE(s.get_json("/api/calls/feed", session)["data"].empty());
  EXPECT_FALSE(s.get_json("/api/workspace", session)["data"].contains("data"));
}

// The statuses the client tells apart (401 of the session check, 429 of the fundamentals) reach
// the app's origin: without the CORS header the web view would report them as network failures.
TEST(Access, DistinguishedStatusesCarryTheCorsHeaders) {
  TestServerOptions o;
  // A rate of 1 with a burst of 1 lets the first fundamentals request through and puts the second
  // over the limit.
  o.rate_limit = 1;
  o.rate_burst = 1;
  TestServer s(o);
  const std::string session = s.sign_in("quick");
  httplib::Headers app = {{"Origin", "app://localhost"}};
  // An unknown session token gets 401, and the answer still echoes the app's origin.
  auto v = s.client()->Post("/api/auth/desktop/validate", app,
                            json{{"sessionToken", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}}.dump(), "application/json");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->status, 401);
  EXPECT_EQ(v->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
  app.emplace("Authorization", "Bearer " + session);
  EXPECT_EQ(s.client()->Get("/api/market/fundamentals/AAPL", app)->status, 200);
  auto limited = s.client()->Get("/api/market/fundamentals/AAPL", app);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(limited->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
  EXPECT_FALSE(limited->get_header_value("Retry-After").empty());
}

struct CorsCase {
  const char *origin;
  bool allowed;
};

class Cors : public ::testing::TestWithParam<CorsCase> {};

TEST_P(Cors, PreflightAndAnswersFollowTheOriginRules) {
  // Static, so one server and one session serve every row, created on first use.
  static TestServer s; // one server for the table
  static const std::string session = s.sign_in("cors-user");
  const auto &c = GetParam();
  auto cli = s.client();
  // A preflight for a POST carrying the headers the client sends.
  httplib::Headers pre = {{"Origin", c.origin},
                          {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "authorization,x-request-id,content-type,accept"}};
  auto r = cli->Options("/api/calls", pre);
  ASSERT_TRUE(r);
  // Allowed origins get 204 echoing the origin and listing each requested header and POST; others
  // get 403 with no Allow-Origin.
  if (c.allowed) {
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), c.origin);
    const std::string allow = r->get_header_value("Access-Control-Allow-Headers");
    for (const char *h : {"Authorization", "X-Request-Id", "Content-Type", "Accept"})
      EXPECT_NE(allow.find(h), std::string::npos) << h;
    EXPECT_NE(r->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
  } else {
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
  }
  // The answer itself carries the origin only when it is allowed; the request id comes back.
  httplib::Headers h = {{"Origin", c.origin}, {"Authorization", "Bearer " + session}, {"X-Request-Id", "api-1-7"}};
  // The GET answers 200 for every origin because the session is valid; only the Allow-Origin
  // header depends on the origin, and the X-Request-Id sent comes back.
  auto g = cli->Get("/api/calls", h);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->status, 200);
  EXPECT_EQ(g->has_header("Access-Control-Allow-Origin"), c.allowed);
  EXPECT_EQ(g->get_header_value("X-Request-Id"), "api-1-7");
}

INSTANTIATE_TEST_SUITE_P(Origins, Cors,
                         ::testing::Values(CorsCase{"app://localhost", true}, CorsCase{"http://localhost:5173", true},
                                           CorsCase{"http://127.0.0.1:4173", true}, CorsCase{"http://localhost", true},
                                           CorsCase{"http://evil.example", false},
                                           CorsCase{"http://localhost.evil.example", false},
                                           CorsCase{"https://localhost:5173", false},
                                           CorsCase{"app://localhost.evil", false}));

} // namespace
