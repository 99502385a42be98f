#pragma once
// The reference backend as a library: construct with a configuration, bind, run, stop.
#include "auth/auth.hpp"
#include "market/providers/settings.hpp"
#include "util/clock.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orv {

class Market;

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8787; // 0: any free port
  std::filesystem::path data_dir;
  uint64_t market_seed = 20250602;
  std::optional<std::filesystem::path> client_dir; // the built client, served at "/" when set
  size_t json_body_limit = 64 * 1024;
  size_t workspace_body_limit = 1024 * 1024;
  size_t form_body_limit = 8 * 1024;
  double rate_limit_per_second = 50; // per signed-in user; 0 turns the limit off
  double rate_limit_burst = 300;
  size_t threads = 16;
  AuthOptions auth;
  providers::MarketDataSettings market_data; // no providers: the simulated market
  std::shared_ptr<const Clock> clock; // the system clock when empty
};

class Server {
public:
  explicit Server(ServerConfig config);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Opens the database (running migrations) and binds the listening socket; returns the port.
  int bind();
  // Serves until stop() is called; returns false when serving failed.
  bool run();
  void stop();
  bool running() const;
  int port() const;

  Market &market();
  const ServerConfig &config() const;

private:
  struct App;
  std::unique_ptr<App> app_;
};

} // namespace orv
