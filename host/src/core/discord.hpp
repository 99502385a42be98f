// Discord's local IPC, as the Discord desktop client speaks it over a Unix socket or a named pipe:
// frames of a little-endian u32 opcode, a little-endian u32 body length and a JSON body; a
// handshake naming the application, answered by a READY dispatch; SET_ACTIVITY commands; ping and
// pong; close. The transport is the platform's (`IpcTransport`); everything here is portable.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/states.hpp"

namespace orvantide {

enum class DiscordOpcode : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

// Frames from the peer longer than this end the connection.
inline constexpr std::size_t kMaxDiscordFrameBody = 64 * 1024;

struct DiscordFrame {
  DiscordOpcode opcode = DiscordOpcode::Frame;
  std::string body;
};

std::string encode_discord_frame(DiscordOpcode opcode, std::string_view body);

// Reassembles frames from the bytes of the stream as they arrive, in pieces of any size.
class DiscordFrameDecoder {
 public:
  // The frames completed by these bytes. A length over the bound or an unknown opcode is an error,
  // after which the stream cannot be read further.
  Result<std::vector<DiscordFrame>> feed(std::string_view bytes);
  // Part of a frame is waiting for the rest.
  bool mid_frame() const noexcept { return !pending_.empty(); }

 private:
  std::string pending_;
  bool broken_ = false;
};

nlohmann::json discord_handshake(std::string_view application_id);
// {"cmd":"SET_ACTIVITY","args":{"pid":pid,"activity":{...}},"nonce":nonce}; empty fields are left out.
nlohmann::json discord_set_activity(std::uint32_t pid, const Activity& activity, std::string_view nonce);

// A byte stream to the local Discord client.
class IpcTransport {
 public:
  virtual ~IpcTransport() = default;
  // Writes everything, waiting at most `timeout` for the peer to take it.
  virtual Result<Done> write_all(std::string_view bytes, std::chrono::milliseconds timeout) = 0;
  // What can be read, waiting at most `timeout` for the first byte: empty when nothing came in
  // time, an error when the peer closed or the stream failed.
  virtual Result<std::string> read_some(std::chrono::milliseconds timeout) = 0;
  virtual void close() noexcept = 0;
  // A descriptor the event loop can watch for input, or -1.
  virtual int readable_fd() const noexcept { return -1; }
};

class DiscordIpcClient final : public DiscordClient {
 public:
  // Performs the handshake for the application over an open transport and waits up to `timeout`
  // for Discord's READY. Pings are answered meanwhile; a close or a broken stream fails it.
  static Result<std::unique_ptr<DiscordIpcClient>> connect(std::unique_ptr<IpcTransport> transport,
                                                           std::string_view application_id, std::uint32_t pid,
                                                           std::chrono::milliseconds timeout);

  bool set_activity(const Activity& activity) noexcept override;
  // Reads what the peer sent: pings are answered, a close or a broken stream ends the connection.
  void on_readable() noexcept override;
  int readable_fd() const noexcept override;
  void close() noexcept override;
  bool open() const noexcept { return transport_ != nullptr; }

 private:
  DiscordIpcClient(std::unique_ptr<IpcTransport> transport, std::uint32_t pid);
  // Handles frames from the peer; false when the connection must end.
  bool handle(const std::vector<DiscordFrame>& frames, bool* ready);
  void drop() noexcept;

  std::unique_ptr<IpcTransport> transport_;
  DiscordFrameDecoder decoder_;
  std::uint32_t pid_;
  std::uint64_t nonce_counter_ = 0;
  std::string nonce_prefix_;
};

}  // namespace orvantide
