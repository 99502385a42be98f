// Orvantide host: start-up in the fixed order, then the desktop shell's event loop. Only what the
// first frame needs happens before it; the shell does the rest once the page has drawn (the scheme
// registration, the tray, the connection to Discord).

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/deep_link.hpp"
#include "core/settings.hpp"
#include "core/states.hpp"
#include "orvantide_build_settings.h"
#include "platform/linux/app.hpp"
#include "platform/linux/startup_trace.hpp"
#include "platform/linux/update_install.hpp"

namespace {

orvantide::HostSettings build_settings() {
  orvantide::HostSettings settings;
  settings.version = ORVANTIDE_SETTING_VERSION;
  settings.update_endpoint = ORVANTIDE_SETTING_UPDATE_ENDPOINT;
  settings.update_public_key = ORVANTIDE_SETTING_UPDATE_PUBKEY;
  settings.discord_app_id = ORVANTIDE_SETTING_DISCORD_APP_ID;
#if ORVANTIDE_SETTING_UPDATE_ENDPOINT_FROM_ENVIRONMENT
  // Builds made for the updater's tests only: their release server listens on a port of the test's.
  if (const char* endpoint = std::getenv("ORVANTIDE_TEST_UPDATE_ENDPOINT")) settings.update_endpoint = endpoint;
#endif
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvantide;
  linux_platform::trace_startup("main entered");
  const std::vector<std::string> args(argv, argv + argc);
  const HostSettings settings = build_settings();
  // A file-size limit makes a write fail with an error (an update then reports it) instead of
  // ending the program.
  std::signal(SIGXFSZ, SIG_IGN);

  // 1. The executable's own path, as text. This program has started, so the previous program kept
  //    by an update is no longer needed.
  const auto exe = linux_platform::executable_path();
  if (exe) linux_platform::remove_previous_executable(*exe);
  linux_platform::trace_startup("previous program cleared");

  // 2. The URL scheme for the current user, pointing at that path: registered by the shell after
  //    the first frame (silent on failure).

  // 3. A link given as the first argument becomes the pending start link.
  DeepLinkState deep_link(start_link(args));

  // 4. The start time, in whole seconds since the epoch.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto started_at = static_cast<std::uint64_t>(std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));

  // 5. Discord presence: the start-up activity, shown once the shell has connected to Discord after
  //    the first frame. Without Discord (or without an application id in this build) there is no
  //    presence for this run.
  DiscordState discord(started_at);
  discord.show_startup_activity();

  // 6-9. Single instance, tray, window and the event loop.
  return linux_platform::run_shell(settings, args, exe, deep_link, discord);
}
