/*
 * Maps a command name to its handler and reads each handler's string arguments with one shared
 * error format. Every failure, thrown or reported, becomes an error text for the page.
 */
#include "core/commands.hpp"

#include <string>

namespace orvantide {

namespace {

// Reads one required string argument the way the command bridge promises to report it.
Result<std::string> string_arg(const nlohmann::json& args, std::string_view command, const std::string& key) {
  const auto prefix = "invalid args `" + key + "` for command `" + std::string(command) + "`: ";
  if (!args.is_object() || !args.contains(key)) {
    // With args null or not an object every key is missing. For update_discord_presence without
    // "details" the text reads "invalid args `details` for command `update_discord_presence`:
    // command update_discord_presence missing required key details".
    return make_error(prefix + "command " + std::string(command) + " missing required key " + key);
  }
  try {
    return args.at(key).get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return make_error(prefix + e.what());
  }
}

}  // namespace

Result<nlohmann::json> CommandDispatcher::dispatch(std::string_view name, const nlohmann::json& args) noexcept {
  try {
    if (name == "consume_initial_deep_link") {
      auto link = deep_link_.take();
      return link ? nlohmann::json(*link) : nlohmann::json(nullptr);
    }
    if (name == "update_discord_presence") {
      auto details = string_arg(args, name, "details");
      if (!details) return make_error(details.error());
      auto state = string_arg(args, name, "activityState");
      if (!state) return make_error(state.error());
      // Both arguments are read before the update, so a bad activityState leaves the presence
      // untouched.
      discord_.update_presence(details.value(), state.value());
      return nlohmann::json(nullptr);
    }
    return make_error("command " + std::string(name) + " not found");
  } catch (const std::exception& e) {
    return make_error(e.what());
  } catch (...) {
    return make_error("command failed");
  }
}

}  // namespace orvantide
