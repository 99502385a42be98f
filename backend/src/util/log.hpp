#pragma once
// Structured log: one JSON object per line on standard error.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

std::optional<LogLevel> parse_log_level(std::string_view text);

class Log {
public:
  static void set_level(LogLevel level);
  static LogLevel level();
  static bool enabled(LogLevel level);
  // Writes {"ts", "level", "msg", ...fields} when the level is enabled.
  static void write(LogLevel level, std::string_view msg, nlohmann::json fields = nlohmann::json::object());
  static void debug(std::string_view msg, nlohmann::json fields = nlohmann::json::object()) {
    write(LogLevel::Debug, msg, std::move(fields));
  }
  static void info(std::string_view msg, nlohmann::json fields = nlohmann::json::object()) {
    write(LogLevel::Info, msg, std::move(fields));
  }
  static void warn(std::string_view msg, nlohmann::json fields = nlohmann::json::object()) {
    write(LogLevel::Warn, msg, std::move(fields));
  }
  static void error(std::string_view msg, nlohmann::json fields = nlohmann::json::object()) {
    write(LogLevel::Error, msg, std::move(fields));
  }
};

} // namespace orv
