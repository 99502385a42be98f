#pragma once
// Test fixture: the real server on a free loopback port with a temporary data folder and a
// clock the test controls, called over HTTP.
#include "auth/crypto.hpp"
#include "http/server.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace orvtest {

using json = nlohmann::json;

// 2026-03-04 (a Wednesday) at 12:00 US Eastern: the market is open, 150 minutes into the session.
constexpr int64_t kMarketOpenNoon = 1772643600000;

class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

struct TestServerOptions {
  int64_t start_ms = kMarketOpenNoon;
  double rate_limit = 0; // off
  double rate_burst = 0;
  size_t workspace_limit = 1024 * 1024;
  std::optional<std::filesystem::path> client_dir;
  orv::providers::MarketDataSettings market_data; // no providers: the simulated market
  orv::AuthOptions auth = [] {
    orv::AuthOptions a;
    a.pwhash = orv::crypto::PwhashStrength::Minimum; // fast hashing for tests
    return a;
  }();
};

class TestServer {
public:
  explicit TestServer(TestServerOptions options = {}, std::filesystem::path data_dir = {});
  ~TestServer();

  int port() const { return port_; }
  orv::ManualClock &clock() { return *clock_; }
  const std::filesystem::path &data_dir() const { return data_dir_; }
  orv::Server &server() { return *server_; }
  std::unique_ptr<httplib::Client> client() const;

  // Stops and starts the server again on the same data folder (a new port).
  void restart();

  // POSTs the sign-in form and returns the whole answer.
  httplib::Result post_login(const std::string &username, const std::string &password, bool create,
                             const std::string &extra = "") const;
  // The one-time token from a successful form answer's Location header ("" when absent).
  static std::string token_from_location(const httplib::Result &r);
  // Creates the account (or signs in) and exchanges the one-time token: a session token.
  std::string sign_in(const std::string &username, const std::string &password = "correct horse");

  // JSON requests with a bearer token.
  httplib::Result get(const std::string &path, const std::string &token) const;
  httplib::Result post(const std::string &path, const std::string &token, const std::string &body) const;
  json get_json(const std::string &path, const std::string &token) const; // expects 200

private:
  void start();
  TestServerOptions options_;
  std::unique_ptr<TempDir> temp_;
  std::filesystem::path data_dir_;
  std::shared_ptr<orv::ManualClock> clock_;
  std::unique_ptr<orv::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A child process with its standard output readable line by line.
class Child {
public:
  Child(const std::vector<std::string> &argv, const std::vector<std::string> &env_overrides);
  ~Child();
  // Next line of standard output, or "" after the timeout or at end of output.
  std::string read_line(int timeout_ms);
  void signal(int sig);
  // Exit status (or 128 + signal) once it ends; -1 after the timeout.
  int wait(int timeout_ms);
  int pid() const { return pid_; }

private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  bool reaped_ = false;
  int status_ = -1;
};

// A fixture whose tests share one server and one signed-in user, started once for the suite.
// Derived names the user as `static constexpr const char *kUser`; Base is the gtest fixture kind.
template <class Derived, class Base = ::testing::Test>
class SharedServerSuite : public Base {
protected:
  static void SetUpTestSuite() {
    server_ = new TestServer();
    token_ = server_->sign_in(Derived::kUser);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline TestServer *server_ = nullptr;
  static inline std::string token_;
};

// Starts the built server binary and waits for its "listening on" line; returns the port or 0.
int wait_for_port(Child &child, int timeout_ms = 20000);

} // namespace orvtest
