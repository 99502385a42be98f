// Orvantide host: start-up in the fixed order, then the desktop shell's event loop.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/deep_link.hpp"
#include "core/states.hpp"
#include "platform/linux/app.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/xdg.hpp"

int main(int argc, char** argv) {
  using namespace orvantide;
  const std::vector<std::string> args(argv, argv + argc);

  // 1. The executable's own path, as text.
  const auto exe = linux_platform::executable_path();

  // 2. The URL scheme for the current user, pointing at that path (silent on failure).
  if (exe) {
    const auto icon = linux_platform::bundle_icon_png();
    linux_platform::XdgSchemeRegistrar registrar(linux_platform::data_home(), linux_platform::config_home(), icon);
    registrar.register_scheme(*exe);
  }

  // 3. A link given as the first argument becomes the pending start link.
  DeepLinkState deep_link(start_link(args));

  // 4. The start time, in whole seconds since the epoch.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto started_at = static_cast<std::uint64_t>(std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));

  // 5. Discord presence: no connection yet.
  DiscordState discord(nullptr, started_at);

  // 6-9. Single instance, tray, window and the event loop.
  return linux_platform::run_shell(args, exe, deep_link, discord);
}
