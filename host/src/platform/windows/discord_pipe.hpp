// Discord's local IPC on Windows: the named pipe "\\?\pipe\discord-ipc-N" (N from 0 to 9) of the
// Discord desktop client, behind the same transport as the Unix socket of Linux. Compiled only
// for Windows.
#pragma once

#ifdef _WIN32

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/discord.hpp"
#include "core/result.hpp"

namespace orvantide::windows_platform {

// A named pipe opened for overlapped reads and writes, so that both wait at most their timeout.
class NamedPipeTransport final : public IpcTransport {
 public:
  // Opens the pipe; refuses one whose server runs as another user.
  static Result<std::unique_ptr<NamedPipeTransport>> open(const std::wstring& name);
  ~NamedPipeTransport() override;

  Result<Done> write_all(std::string_view bytes, std::chrono::milliseconds timeout) override;
  Result<std::string> read_some(std::chrono::milliseconds timeout) override;
  void close() noexcept override;

 private:
  explicit NamedPipeTransport(void* pipe) : pipe_(pipe) {}
  void* pipe_;  // HANDLE
};

// Connects to the first Discord pipe that opens and performs the handshake for the application.
// Null when Discord is not running, refuses, or does not answer in `timeout`.
std::unique_ptr<DiscordClient> connect_discord(std::string_view application_id, std::uint32_t pid,
                                               std::chrono::milliseconds timeout);

}  // namespace orvantide::windows_platform

#endif  // _WIN32
