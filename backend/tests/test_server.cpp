/*
 * Starts the real server in-process for tests and drives it over HTTP, and runs a separate binary
 * whose output is read line by line. TestServer owns an optional temporary folder, a manual clock
 * shared across restarts, the server and the thread running it. Each request helper builds a fresh
 * loopback client. Signing in takes two steps: the login form answers with a one-time token in its
 * Location header, and that token is exchanged for a session token. Child forks and execs a
 * program with its standard output on a pipe, which wait_for_port scans for the listening line.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace orvtest {

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so the folder falls back to /tmp.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/orvantide-backend-test-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
  // rather than the string's own buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestServer::TestServer(TestServerOptions options, std::filesystem::path data_dir) : options_(std::move(options)) {
  // With no folder given, the fixture creates and owns a temporary one; it is removed only after
  // the server is destroyed, since temp_ is declared before server_.
  if (data_dir.empty()) {
    temp_ = std::make_unique<TempDir>();
    data_dir_ = temp_->path();
  } else {
    data_dir_ = std::move(data_dir);
  }
  // The clock is kept outside the server, so restart() hands the same clock, and the time the test
  // has set, to the new server.
  clock_ = std::make_shared<orv::ManualClock>(options_.start_ms);
  start();
}

void TestServer::start() {
  orv::ServerConfig cfg;
  // Port 0 lets the system pick a free port, which bind() reports back.
  cfg.port = 0;
  cfg.data_dir = data_dir_;
  cfg.clock = clock_;
  cfg.rate_limit_per_second = options_.rate_limit;
  cfg.rate_limit_burst = options_.rate_burst;
  cfg.workspace_body_limit = options_.workspace_limit;
  cfg.client_dir = options_.client_dir;
  cfg.auth = options_.auth;
  cfg.market_data = options_.market_data;
  cfg.threads = 8;
  server_ = std::make_unique<orv::Server>(cfg);
  port_ = server_->bind();
  thread_ = std::thread([this] { server_->run(); });
  // listen_after_bind starts accepting at once; wait until it reports running.
  for (int i = 0; i < 500 && !server_->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestServer::~TestServer() {
  // The thread must be joined before the std::thread is destroyed; destroying it while joinable
  // would terminate the process.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TestServer::restart() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
  // The old server is destroyed before a new one binds on the same data folder.
  server_.reset();
  start();
}

std::unique_ptr<httplib::Client> TestServer::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  // Connecting may take up to 5 seconds and reading up to 30.
  c->set_connection_timeout(5);
  c->set_read_timeout(30);
  return c;
}

httplib::Result TestServer::post_login(const std::string &username, const std::string &password, bool create,
                                       const std::string &extra) const {
  // Values go into the form as they stand, not URL-encoded, and extra is appended directly, so it
  // must begin with "&".
  std::string body = "username=" + username + "&password=" + password;
  if (create) body += "&create=1";
  body += extra;
  return client()->Post("/api/auth/desktop/login", body, "application/x-www-form-urlencoded");
}

std::string TestServer::token_from_location(const httplib::Result &r) {
  if (!r) return "";
  const std::string loc = r->get_header_value("Location");
  const std::string prefix = "orvantide://auth?token=";
  return loc.rfind(prefix, 0) == 0 ? loc.substr(prefix.size()) : "";
}

std::string TestServer::sign_in(const std::string &username, const std::string &password) {
  auto r = post_login(username, password, true);
  // The first attempt asks to create the account; if that does not answer 303 (for example, the
  // name is taken), the same credentials are tried as a plain sign-in.
  if (!r || r->status != 303) r = post_login(username, password, false);
  const std::string ott = token_from_location(r);
  EXPECT_FALSE(ott.empty()) << "sign-in of " << username << " gave no one-time token";
  auto ex = client()->Post("/api/auth/desktop/exchange", json{{"token", ott}}.dump(), "application/json");
  EXPECT_TRUE(ex && ex->status == 200);
  // Failures are recorded as non-fatal expectations, and the caller gets "" instead of a session
  // token.
  if (!ex || ex->status != 200) return "";
  return json::parse(ex->body)["data"]["sessionToken"].get<std::string>();
}

httplib::Result TestServer::get(const std::string &path, const std::string &token) const {
  httplib::Headers h;
  // An empty token sends no Authorization header, which lets tests make anonymous requests.
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return client()->Get(path, h);
}

httplib::Result TestServer::post(const std::string &path, const std::string &token, const std::string &body) const {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return client()->Post(path, h, body, "application/json");
}

json TestServer::get_json(const std::string &path, const std::string &token) const {
  auto r = get(path, token);
  EXPECT_TRUE(r) << path;
  if (!r) return nullptr;
  EXPECT_EQ(r->status, 200) << path << ": " << r->body;
  // Parsing without exceptions yields a discarded value on malformed JSON, so a bad body fails the
  // expectation without throwing.
  auto j = json::parse(r->body, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << path;
  return j;
}

Child::Child(const std::vector<std::string> &argv, const std::vector<std::string> &env_overrides) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto &o : env_overrides) {
    // The key includes the "=", so the override "FOO=1" removes an inherited "FOO=…" but not
    // "FOOBAR=…".
    const std::string key = o.substr(0, o.find('=') + 1);
    std::erase_if(env, [&](const std::string &v) { return v.rfind(key, 0) == 0; });
    env.push_back(o);
  }
  pid_ = fork();
  if (pid_ == 0) {
    // In the child, standard output is pointed at the pipe's write end before both pipe ends are
    // closed.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char *> a, e;
    for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    for (auto &s : env) e.push_back(const_cast<char *>(s.c_str()));
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    // If execve returns, it failed; exit code 127 then reaches wait().
    _exit(127);
  }
  // The parent closes its write end so that reads see end of output once the child exits.
  close(fds[1]);
  out_fd_ = fds[0];
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // A child that was never reaped is killed and collected, so no zombie is left behind.
    wait(5000);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

std::string Child::read_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      // Text after the newline stays buffered for the next call.
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return "";
    pollfd p{out_fd_, POLLIN, 0};
    // A poll timeout or interruption loops back, and the next deadline check returns "".
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    // At end of output or on a read error, any partial line stays in buffer_.
    if (n <= 0) return "";
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

void Child::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

int Child::wait(int timeout_ms) {
  if (reaped_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // A child killed by SIGKILL (9) reports 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    // After a timeout the child is not marked reaped, so a later wait() can still collect it.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int wait_for_port(Child &child, int timeout_ms) {
  const std::string marker = "listening on http://127.0.0.1:";
  for (;;) {
    // Each line gets the full timeout, so the total wait can exceed timeout_ms.
    const std::string line = child.read_line(timeout_ms);
    if (line.empty()) return 0;
    const auto pos = line.find(marker);
    if (pos != std::string::npos) return std::stoi(line.substr(pos + marker.size()));
  }
}

} // namespace orvtest
