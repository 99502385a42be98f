// The built server program: settings, graceful shutdown, restart with the same data, a kill -9
// during writes, and the candle import command.
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>

using namespace orvtest;

namespace {

// This is the path of the built server program, supplied by the build.
const std::string kBin = ORVANTIDE_BACKEND_BIN;

// Port "0" lets the server pick a free port, which tests read back with wait_for_port. Each run
// gets its own data directory.
std::vector<std::string> env_for(const std::filesystem::path &data, const std::string &port = "0") {
  return {"ORVANTIDE_BACKEND_PORT=" + port, "ORVANTIDE_BACKEND_DATA=" + data.string(), "ORVANTIDE_LOG_LEVEL=warn",
          "ORVANTIDE_RATE_LIMIT=0"};
}

// First tries to create the account with create=1, expecting a 303 redirect. If that fails, for
// example because the user already exists, it signs in plainly. The one-time token from the
// Location header is then exchanged for a session token, and an empty string means failure.
std::string sign_in(int port, const std::string &user) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(30);
  auto r = c.Post("/api/auth/desktop/login", "username=" + user + "&password=password123&create=1",
                  "application/x-www-form-urlencoded");
  if (!r || r->status != 303)
    r = c.Post("/api/auth/desktop/login", "username=" + user + "&password=password123",
               "application/x-www-form-urlencoded");
  const std::string ott = TestServer::token_from_location(r);
  auto ex = c.Post("/api/auth/desktop/exchange", json{{"token", ott}}.dump(), "application/json");
  return ex && ex->status == 200 ? json::parse(ex->body)["data"]["sessionToken"].get<std::string>() : "";
}

// The target is three times the entry and the stop a third of it, so the BUY call stays consistent
// for any positive price.
json call_body(double price) {
  return {{"symbol", "AAPL"},        {"callType", "BUY"},    {"entryPrice", price},
          {"targetPrice", price * 3}, {"stopLoss", price / 3}, {"timeHorizon", "LONG"}};
}

TEST(Program, RejectsBadSettingsClearly) {
  TempDir dir;
  // A port that is not a number must end the program with exit status 2.
  Child child({kBin}, {"ORVANTIDE_BACKEND_PORT=eighty", "ORVANTIDE_BACKEND_DATA=" + dir.path().string()});
  EXPECT_EQ(child.wait(10000), 2);
}

TEST(Program, ASecondServerCannotShareThePort) {
  TempDir first_dir, second_dir;
  Child first({kBin}, env_for(first_dir.path()));
  const int port = wait_for_port(first);
  ASSERT_GT(port, 0);
  // Sharing the port would split requests between two databases; the second copy must refuse.
  Child second({kBin}, env_for(second_dir.path(), std::to_string(port)));
  // A result of -1 means the program was still running when the 10 s wait ran out.
  const int status = second.wait(10000);
  EXPECT_NE(status, -1) << "the second copy kept running on the same port";
  EXPECT_NE(status, 0);
  httplib::Client c("127.0.0.1", port);
  // All 20 health checks must be answered by the first server, so the second never took part of
  // the port.
  for (int i = 0; i < 20; ++i) {
    auto r = c.Get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(10000), 0);
}

TEST(Program, StopsGracefullyAndKeepsDataAcrossRestarts) {
  TempDir dir;
  std::string token, call_id;
  {
    Child server({kBin}, env_for(dir.path()));
    const int port = wait_for_port(server);
    ASSERT_GT(port, 0);
    token = sign_in(port, "restart-user");
    ASSERT_FALSE(token.empty());
    httplib::Client c("127.0.0.1", port);
    httplib::Headers h = {{"Authorization", "Bearer " + token}};
    auto r = c.Post("/api/calls", h, call_body(100).dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201);
    call_id = json::parse(r->body)["id"];
    // Saves a workspace cell whose value must still be there after the restart.
    ASSERT_EQ(c.Post("/api/workspace", h, R"({"data":{"cells":{"A1":{"value":"kept"}}}})", "application/json")->status, 200);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(10000), 0) << "SIGTERM ends the server cleanly";
  }
  // The restart uses the same data directory, and the session token from the first run is reused
  // unchanged.
  Child again({kBin}, env_for(dir.path()));
  const int port = wait_for_port(again);
  ASSERT_GT(port, 0);
  httplib::Client c("127.0.0.1", port);
  httplib::Headers h = {{"Authorization", "Bearer " + token}};
  auto calls = c.Get("/api/calls", h);
  ASSERT_TRUE(calls);
  ASSERT_EQ(calls->status, 200) << "the session survives the restart";
  ASSERT_EQ(json::parse(calls->body)["data"].size(), 1u);
  EXPECT_EQ(json::parse(calls->body)["data"][0]["id"], call_id);
  // The saved document sits inside the response's own data wrapper, hence data.data.
  EXPECT_EQ(json::parse(c.Get("/api/workspace", h)->body)["data"]["data"]["cells"]["A1"]["value"], "kept");
  again.signal(SIGINT);
  EXPECT_EQ(again.wait(10000), 0) << "SIGINT too";
}

TEST(Program, KillNineDuringWritesLosesNothingAcknowledged) {
  TempDir dir;
  std::string token;
  std::mutex mutex;
  std::set<std::string> acknowledged_calls;
  // These counters are atomic because writer threads store them while this thread reads them.
  std::atomic<int> last_acked_revision{0};
  {
    Child server({kBin}, env_for(dir.path()));
    const int port = wait_for_port(server);
    ASSERT_GT(port, 0);
    token = sign_in(port, "durable");
    ASSERT_FALSE(token.empty());
    std::atomic<bool> stop{false};
    std::atomic<int> acked{0};
    // Two threads run this writer at once, each with rising entry prices. The id of every 201
    // reply goes into the shared set under the mutex.
    auto call_writer = [&] {
      httplib::Client c("127.0.0.1", port);
      httplib::Headers h = {{"Authorization", "Bearer " + token}};
      for (int i = 0; !stop; ++i) {
        auto r = c.Post("/api/calls", h, call_body(100 + i).dump(), "application/json");
        // A failed request means the connection is gone, so the writer ends.
        if (!r) return; // the server is gone
        if (r->status == 201) {
          std::lock_guard lock(mutex);
          acknowledged_calls.insert(json::parse(r->body)["id"].get<std::string>());
          ++acked;
        }
      }
    };
    auto workspace_writer = [&] {
      httplib::Client c("127.0.0.1", port);
      httplib::Headers h = {{"Authorization", "Bearer " + token}};
      // Each save writes a rising revision into A1, so the stored value shows which save survived
      // the kill.
      for (int rev = 1; !stop; ++rev) {
        const json doc = {{"data", {{"cells", {{"A1", {{"value", std::to_string(rev)}}}}}}}};
        auto r = c.Post("/api/workspace", h, doc.dump(), "application/json");
        if (!r) return;
        if (r->status == 200) last_acked_revision = rev;
      }
    };
    std::thread a(call_writer), b(call_writer), w(workspace_writer);
    // Kill in the middle of the writes, once a good number has been acknowledged.
    for (int i = 0; i < 6000 && (acked < 40 || last_acked_revision < 20); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.signal(SIGKILL);
    // A process killed by a signal reports 128 plus the signal number, 137 for SIGKILL.
    EXPECT_EQ(server.wait(10000), 128 + SIGKILL);
    stop = true;
    a.join();
    b.join();
    w.join();
  }
  ASSERT_GE(acknowledged_calls.size(), 5u) << "too few writes before the kill to tell anything";
  Child again({kBin}, env_for(dir.path()));
  const int port = wait_for_port(again);
  ASSERT_GT(port, 0);
  httplib::Client c("127.0.0.1", port);
  httplib::Headers h = {{"Authorization", "Bearer " + token}};
  auto r = c.Get("/api/calls", h);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  std::set<std::string> stored;
  const json listed = json::parse(r->body);
  for (const auto &call : listed["data"]) stored.insert(call["id"].get<std::string>());
  size_t lost = 0;
  // Every acknowledged id must be stored. Stored may hold more, namely writes that committed
  // before their reply was lost.
  for (const auto &id : acknowledged_calls) lost += stored.count(id) ? 0 : 1;
  EXPECT_EQ(lost, 0u) << "of " << acknowledged_calls.size() << " acknowledged, " << stored.size() << " stored";
  // The stored workspace is the last acknowledged save, or the one in flight at the kill.
  const json ws = json::parse(c.Get("/api/workspace", h)->body);
  const int stored_rev = std::stoi(ws["data"]["data"]["cells"]["A1"]["value"].get<std::string>());
  // One save may have committed without its acknowledgement arriving, so the stored revision is
  // the last acknowledged one or the one after it.
  EXPECT_GE(stored_rev, last_acked_revision.load());
  EXPECT_LE(stored_rev, last_acked_revision.load() + 1);
}

TEST(Program, ImportsCandlesFromCsvAndImportedDataWins) {
  TempDir dir;
  const auto csv = dir.path() / "aapl.csv";
  {
    std::ofstream f(csv);
    f << "date,open,high,low,close,volume\n";
    f << "2026-02-26,300,305,298,301.5,1000000\n";
    f << "2026-02-27,301.5,310,300,309.25,2000000\n";
    f << "2026-03-02,309,312,306,311.75,1500000\n";
    f << "2026-03-03,311,315,310,314.5,1700000\n";
  }
  // The symbol is given in lower case and the output names AAPL, so the command upper-cases it.
  // The data directory is a subdirectory of the temporary one.
  Child import({kBin, "import-candles", "aapl", csv.string()}, env_for(dir.path() / "data"));
  const std::string line = import.read_line(20000);
  EXPECT_NE(line.find("Imported 4 daily candles for AAPL"), std::string::npos) << line;
  EXPECT_EQ(import.wait(20000), 0);

  // A bad file is refused whole, with the line named; nothing of it is stored.
  const auto bad = dir.path() / "bad.csv";
  // The second row has a high of 0.5 below its low of 2. The whole file is refused with exit
  // status 1, including its valid first row.
  std::ofstream(bad) << "date,open,high,low,close,volume\n2026-03-04,1,2,0.5,1.5,10\n2026-03-05,1,0.5,2,1,10\n";
  Child refused({kBin, "import-candles", "AAPL", bad.string()}, env_for(dir.path() / "data"));
  EXPECT_EQ(refused.wait(20000), 1);

  // The server (with its clock on 2026-03-04 at noon) reads the imported days as they are.
  TestServer s({}, dir.path() / "data");
  const std::string t = s.sign_in("importer");
  const json k = s.get_json("/api/market/candles/AAPL?timeframe=1M", t);
  EXPECT_EQ(k["provider"], "imported");
  ASSERT_GE(k["c"].size(), 5u);
  // The 1M candles are the four imported days plus today's simulated session, so five closes.
  EXPECT_EQ(k["c"].size(), 5u) << "four imported days and today's session";
  // The first and fourth closes are exactly the first and last imported closes.
  EXPECT_DOUBLE_EQ(k["c"][0].get<double>(), 301.5);
  EXPECT_DOUBLE_EQ(k["c"][3].get<double>(), 314.5);
  const json quote = s.get_json("/api/market/stocks/AAPL", t)[0];
  // The previous close is the last imported close, while today's price is simulated from it,
  // within 10%.
  EXPECT_DOUBLE_EQ(quote["previousClose"].get<double>(), 314.5);
  EXPECT_NEAR(quote["price"].get<double>() / 314.5, 1.0, 0.1) << "today continues from the last imported close";
  EXPECT_EQ(quote["provider"], "simulated");

  // A running server picks up a later import of another symbol.
  const auto more = dir.path() / "msft.csv";
  // This file has no header and a single row.
  std::ofstream(more) << "2026-03-03,50,51,49,50.5,100\n";
  Child second({kBin, "import-candles", "MSFT", more.string()}, env_for(dir.path() / "data"));
  EXPECT_EQ(second.wait(20000), 0);
  double prev = 0;
  // Polls up to 100 × 100 ms, 10 s, for the running server to pick up the new MSFT import.
  for (int i = 0; i < 100 && prev != 50.5; ++i) {
    prev = s.get_json("/api/market/stocks/MSFT", t)[0]["previousClose"].get<double>();
    if (prev != 50.5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_DOUBLE_EQ(prev, 50.5);
}

} // namespace
