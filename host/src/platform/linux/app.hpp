// The Linux desktop shell: GTK 3 window, WebKitGTK web view on the app origin, tray, script bridge,
// single instance. Everything here runs on the GTK main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/states.hpp"

namespace orvantide::linux_platform {

// Full path of the running executable, when it can be read as text.
std::optional<std::string> executable_path();

// The 256 px bundle icon (PNG), for the desktop entry.
std::vector<std::uint8_t> bundle_icon_png();

// Hands over to a running copy or starts the shell and runs its event loop. Returns the exit status.
int run_shell(const HostSettings& settings, const std::vector<std::string>& argv,
              const std::optional<std::string>& exe_path, DeepLinkState& deep_link, DiscordState& discord);

}  // namespace orvantide::linux_platform
