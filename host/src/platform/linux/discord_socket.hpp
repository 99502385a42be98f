// Discord's local IPC on Linux: the Unix socket "discord-ipc-N" (N from 0 to 9) that the Discord
// desktop client opens in the first of $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP that is set (else
// /tmp), or in its Flatpak ("app/com.discordapp.Discord/") or Snap ("snap.discord/") sub-folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/discord.hpp"
#include "core/result.hpp"

namespace orvantide::linux_platform {

// Every place Discord's socket may be, in the order they are tried: each set folder of the four
// variables (then /tmp), plain first, then Flatpak, then Snap, each with the numbers 0 to 9.
std::vector<std::string> discord_socket_candidates(const std::function<const char*(const char*)>& getenv);

// A connected Unix stream socket. Writes never raise SIGPIPE; both directions wait with poll.
class UnixSocketTransport final : public IpcTransport {
 public:
  // Connects to `path`; refuses a socket whose peer is another user (a socket in a shared folder
  // such as /tmp could be anyone's).
  static Result<std::unique_ptr<UnixSocketTransport>> connect(const std::string& path);
  ~UnixSocketTransport() override;

  Result<Done> write_all(std::string_view bytes, std::chrono::milliseconds timeout) override;
  Result<std::string> read_some(std::chrono::milliseconds timeout) override;
  void close() noexcept override;
  int readable_fd() const noexcept override { return fd_; }

 private:
  explicit UnixSocketTransport(int fd) : fd_(fd) {}
  int fd_;
};

// Connects to the first Discord socket that answers and performs the handshake for the
// application. Null when Discord is not running, refuses, or does not answer in `timeout`; it is
// not tried again.
std::unique_ptr<DiscordClient> connect_discord(std::string_view application_id, std::uint32_t pid,
                                               std::chrono::milliseconds timeout);

}  // namespace orvantide::linux_platform
