// The host commands the client can invoke, and their exact result and error texts.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "core/result.hpp"
#include "core/states.hpp"

namespace orvantide {

class CommandDispatcher {
 public:
  CommandDispatcher(DeepLinkState& deep_link, DiscordState& discord) : deep_link_(deep_link), discord_(discord) {}

  // Runs one command. `args` is the JSON object of arguments (null when none were given).
  // Never throws: every failure is an error text for the page.
  Result<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& args) noexcept;

 private:
  DeepLinkState& deep_link_;
  DiscordState& discord_;
};

}  // namespace orvantide
