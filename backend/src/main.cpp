// orvantide-backend: the reference backend. Wires the settings from the environment to the
// server library, and offers the candle import command.
#include "config.hpp"
#include "db/db.hpp"
#include "http/server.hpp"
#include "market/import.hpp"
#include "market/universe.hpp"
#include "util/csv.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

// Printed to stdout for --help, and to stderr with status 2 after a wrong command line.
const char *kUsage = R"(Usage:
  orvantide-backend [serve]                      run the server
  orvantide-backend import-candles SYMBOL FILE   import daily candles (CSV: date,open,high,low,close,volume)
  orvantide-backend --help

Settings (environment):
  ORVANTIDE_BACKEND_PORT         port on 127.0.0.1 (8787; 0 picks a free one)
  ORVANTIDE_BACKEND_DATA         data folder (default $XDG_DATA_HOME/orvantide-backend)
  ORVANTIDE_MARKET_SEED          seed of the simulated market (20250602)
  ORVANTIDE_LOG_LEVEL            debug, info, warn, error or off (info)
  ORVANTIDE_CLIENT_DIR           built client to serve at "/" (unset: not served)
  ORVANTIDE_RATE_LIMIT           requests per second per signed-in user, 0 = no limit (50)
  ORVANTIDE_WORKSPACE_MAX_BYTES  largest workspace save accepted (1048576)

Market data (the simulated market unless a provider is named; see the README):
  ORVANTIDE_MARKET_PROVIDER      simulated, finnhub, stooq, or finnhub,stooq (simulated)
  ORVANTIDE_FINNHUB_KEY          API key of finnhub (needed when it is named)
  ORVANTIDE_FINNHUB_URL          its address (https://finnhub.io/api/v1)
  ORVANTIDE_FINNHUB_RATE         its requests per minute (50)
  ORVANTIDE_STOOQ_URL            the daily CSV address (https://stooq.com/q/d/l/)
  ORVANTIDE_STOOQ_KEY            its key, sent as apikey, when it asks for one (unset)
  ORVANTIDE_STOOQ_RATE           its requests per minute (20)
  ORVANTIDE_PROVIDER_FALLBACK    none: symbols no provider knows are not found; simulated (none)
  ORVANTIDE_PROVIDER_QUOTE_REFRESH, _DAILY_REFRESH, _NEWS_REFRESH, _INFO_REFRESH
                                 seconds before data counts as stale (60, 14400, 900, 86400)
  ORVANTIDE_PROVIDER_TIMEOUT     seconds for one provider request (10)
  ORVANTIDE_PROVIDER_WAIT_MS     how long a request waits for a provider's answer (3000)
  ORVANTIDE_PROVIDER_CA_FILE     PEM certificates to trust instead of the system's (unset)
  ORVANTIDE_PROVIDER_HISTORY_YEARS  years of daily bars kept (10)
)";

int import_candles(const orv::Settings &s, const std::string &symbol_in, const std::string &file) {
  // The symbol is trimmed and upper-cased before validation, so 'aapl' is stored as 'AAPL'; bad
  // arguments give status 2, and a rejected file gives status 1.
  const std::string symbol = orv::to_upper(orv::trim(symbol_in));
  if (!orv::valid_symbol(symbol)) {
    std::cerr << "import-candles: '" << symbol_in << "' is not a valid symbol\n";
    return 2;
  }
  std::ifstream in(file);
  if (!in) {
    std::cerr << "import-candles: cannot read " << file << "\n";
    return 2;
  }
  try {
    // The whole CSV is parsed before the data folder or the database is touched.
    const auto bars = orv::parse_candle_csv(in);
    std::filesystem::create_directories(s.server.data_dir);
    orv::db::Connection conn(s.server.data_dir / "orvantide.db");
    // Migrations run here so that an import also works on a fresh data folder.
    orv::db::migrate(conn, orv::db::builtin_migrations());
    const auto summary = orv::store_imported_candles(conn, symbol, bars, orv::SystemClock().now_ms());
    std::cout << "Imported " << summary.rows << " daily candles for " << symbol << " ("
              << orv::date_text(summary.first_day) << " to " << orv::date_text(summary.last_day) << ") into "
              << (s.server.data_dir / "orvantide.db").string() << "\n";
    if (!orv::Universe::builtin().find(symbol))
      std::cout << symbol << " is not in the built-in universe: it is listed under its symbol as its name.\n";
    return 0;
  } catch (const orv::ImportError &e) {
    std::cerr << "import-candles: " << file << ": " << e.what() << " (nothing was imported)\n";
    return 1;
  }
}

int serve(const orv::Settings &s) {
  // Signals are taken by one thread with sigwait, so that shutdown runs outside a signal handler.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The mask is set before the server exists, so threads started later from here inherit it, and
  // SIGINT and SIGTERM stay pending for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Ignoring SIGPIPE makes a write to a closed connection fail with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  orv::Server server(s.server);
  // Binding first yields the real port, which differs from the configured one when the port is 0.
  const int port = server.bind();
  std::atomic<bool> stopping{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&set, &sig);
    // The exchange lets only one side act: either the waiter stops the server after a signal, or
    // the main thread wakes the waiter, never both.
    if (!stopping.exchange(true)) {
      orv::Log::info("shutdown", {{"signal", sig == SIGINT ? "SIGINT" : "SIGTERM"}});
      server.stop();
    }
  });
  orv::Log::info("listening", {{"url", "http://" + s.server.host + ":" + std::to_string(port)},
                               {"data", s.server.data_dir.string()},
                               {"seed", s.server.market_seed},
                               {"client", s.server.client_dir ? s.server.client_dir->string() : ""}});
  std::printf("orvantide-backend listening on http://%s:%d\n", s.server.host.c_str(), port);
  // Flushing makes the line visible at once to a process reading stdout through a pipe, where it
  // would otherwise sit in a buffer.
  std::fflush(stdout);
  const bool ok = server.run();
  // When run returns without a signal, as on failure, SIGTERM is sent to the waiter thread itself
  // so that sigwait returns and join does not hang; the waiter then finds stopping set and does
  // nothing.
  if (!stopping.exchange(true)) pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  orv::Log::info("stopped");
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  // No argument means serve; 'serve' followed by more arguments falls through to the usage text.
  const std::string cmd = argc > 1 ? argv[1] : "serve";
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kUsage;
    return 0;
  }
  try {
    // Settings are read once, before either command runs, and the log level applies to both
    // commands.
    const orv::Settings settings = orv::settings_from_environment();
    orv::Log::set_level(settings.log_level);
    if (cmd == "serve" && argc <= 2) return serve(settings);
    if (cmd == "import-candles" && argc == 4) return import_candles(settings, argv[2], argv[3]);
    std::cerr << kUsage;
    return 2;
  } catch (const std::invalid_argument &e) {
    std::cerr << "orvantide-backend: " << e.what() << "\n";
    return 2;
  } catch (const std::exception &e) {
    orv::Log::error("fatal", {{"error", e.what()}});
    std::cerr << "orvantide-backend: " << e.what() << "\n";
    return 1;
  }
}
