#pragma once
// Settings from the environment.
#include "http/server.hpp"
#include "util/log.hpp"

#include <string>

namespace orv {

struct Settings {
  ServerConfig server;
  LogLevel log_level = LogLevel::Info;
};

// Reads ORVANTIDE_BACKEND_PORT, ORVANTIDE_BACKEND_DATA, ORVANTIDE_MARKET_SEED, ORVANTIDE_LOG_LEVEL,
// ORVANTIDE_CLIENT_DIR, ORVANTIDE_RATE_LIMIT and ORVANTIDE_WORKSPACE_MAX_BYTES. Raises
// std::invalid_argument with a message naming the setting when a value is not usable.
Settings settings_from_environment();
// The default data folder: $XDG_DATA_HOME/orvantide-backend, else ~/.local/share/orvantide-backend.
std::filesystem::path default_data_dir();
// A seed from its text: a decimal number as such, any other text hashed.
uint64_t seed_from_text(const std::string &text);

} // namespace orv
