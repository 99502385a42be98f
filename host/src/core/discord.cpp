/*
 * Speaks Discord's local IPC over an IpcTransport: encode_discord_frame builds frames,
 * DiscordFrameDecoder cuts incoming bytes back into frames, and DiscordIpcClient ties the two
 * together. connect sends the handshake and reads until a READY dispatch, answering pings along
 * the way. Afterwards set_activity writes SET_ACTIVITY frames with per-connection nonces, and
 * on_readable drains input. Read, decode and peer-close failures end in drop, after which the
 * client reports no descriptor and writes nothing.
 */
#include "core/discord.hpp"

#include <cstdio>
#include <random>

namespace orvantide {

namespace {

// Every write waits at most this long, whether it carries the handshake, a pong, an activity or
// the close frame.
constexpr auto kWriteTimeout = std::chrono::milliseconds(500);
constexpr std::size_t kHeaderBytes = 8;

void put_u32le(std::string& out, std::uint32_t value) {
  // Least significant byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32le(std::string_view in) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  return value;
}

// Accepts opcodes 0 to 4, relying on Pong being the highest value of the enum.
bool known(std::uint32_t opcode) { return opcode <= static_cast<std::uint32_t>(DiscordOpcode::Pong); }

// A random prefix per connection; with a counter it makes each message's nonce unique.
std::string random_prefix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> byte(0, 255);
  char out[33] = {};
  // Each call writes two hex digits and a terminating zero, which the next call overwrites; 16
  // random bytes give 32 characters.
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", byte(device));
  return std::string(out, 32);
}

}  // namespace

std::string encode_discord_frame(DiscordOpcode opcode, std::string_view body) {
  std::string out;
  out.reserve(kHeaderBytes + body.size());
  put_u32le(out, static_cast<std::uint32_t>(opcode));
  // A Frame with body "{}" becomes 01 00 00 00, then 02 00 00 00, then the two body bytes.
  put_u32le(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

Result<std::vector<DiscordFrame>> DiscordFrameDecoder::feed(std::string_view bytes) {
  // Once broken the decoder stays broken, since the bytes after a bad header cannot be realigned.
  if (broken_) return make_error("the Discord stream is broken");
  pending_.append(bytes);
  std::vector<DiscordFrame> frames;
  std::size_t at = 0;
  while (pending_.size() - at >= kHeaderBytes) {
    const std::string_view header(pending_.data() + at, kHeaderBytes);
    const auto opcode = get_u32le(header.substr(0, 4));
    const auto length = get_u32le(header.substr(4, 4));
    // Opcode and length are checked as soon as a header is complete, so an oversized frame fails
    // before its body is buffered.
    if (!known(opcode)) {
      broken_ = true;
      pending_.clear();
      return make_error("unknown Discord opcode " + std::to_string(opcode));
    }
    if (length > kMaxDiscordFrameBody) {
      broken_ = true;
      pending_.clear();
      return make_error("a Discord frame of " + std::to_string(length) + " bytes is over the limit");
    }
    // An incomplete body waits for the next feed: a header of length 2 followed by one byte yields
    // nothing, and one further byte completes the frame.
    if (pending_.size() - at - kHeaderBytes < length) break;
    frames.push_back({static_cast<DiscordOpcode>(opcode), pending_.substr(at + kHeaderBytes, length)});
    at += kHeaderBytes + length;
  }
  // Consumed bytes are erased once per call rather than once per frame.
  pending_.erase(0, at);
  return frames;
}

nlohmann::json discord_handshake(std::string_view application_id) {
  return {{"v", 1}, {"client_id", std::string(application_id)}};
}

nlohmann::json discord_set_activity(std::uint32_t pid, const Activity& activity, std::string_view nonce) {
  nlohmann::json body = nlohmann::json::object();
  if (!activity.state.empty()) body["state"] = activity.state;
  if (!activity.details.empty()) body["details"] = activity.details;
  // A zero start means no timestamp; assets appear only when an image name or text is set.
  if (activity.start != 0) body["timestamps"] = {{"start", activity.start}};
  nlohmann::json assets = nlohmann::json::object();
  if (!activity.large_image.empty()) assets["large_image"] = activity.large_image;
  if (!activity.large_text.empty()) assets["large_text"] = activity.large_text;
  if (!assets.empty()) body["assets"] = assets;
  return {{"cmd", "SET_ACTIVITY"}, {"args", {{"pid", pid}, {"activity", body}}}, {"nonce", std::string(nonce)}};
}

DiscordIpcClient::DiscordIpcClient(std::unique_ptr<IpcTransport> transport, std::uint32_t pid)
    : transport_(std::move(transport)), pid_(pid), nonce_prefix_(random_prefix()) {}

Result<std::unique_ptr<DiscordIpcClient>> DiscordIpcClient::connect(std::unique_ptr<IpcTransport> transport,
                                                                    std::string_view application_id,
                                                                    std::uint32_t pid,
                                                                    std::chrono::milliseconds timeout) {
  if (!transport) return make_error("no connection to Discord");
  std::unique_ptr<DiscordIpcClient> client(new DiscordIpcClient(std::move(transport), pid));
  const auto handshake = encode_discord_frame(DiscordOpcode::Handshake, discord_handshake(application_id).dump());
  if (auto sent = client->transport_->write_all(handshake, kWriteTimeout); !sent) {
    client->drop();
    return make_error("the handshake could not be sent: " + sent.error());
  }
  // The deadline is fixed once, so the timeout bounds the whole wait across all reads, not each
  // read. An empty read just loops until the deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      client->drop();
      return make_error("Discord did not answer the handshake in time");
    }
    auto bytes = client->transport_->read_some(left);
    if (!bytes) {
      client->drop();
      return make_error("the connection to Discord ended during the handshake: " + bytes.error());
    }
    auto frames = client->decoder_.feed(bytes.value());
    if (!frames) {
      client->drop();
      return make_error(frames.error());
    }
    bool ready = false;
    if (!client->handle(frames.value(), &ready)) {
      client->drop();
      return make_error("Discord refused the handshake");
    }
    if (ready) return client;
  }
}

bool DiscordIpcClient::handle(const std::vector<DiscordFrame>& frames, bool* ready) {
  for (const auto& frame : frames) {
    switch (frame.opcode) {
      case DiscordOpcode::Ping:
        // The pong echoes the ping's body; a failed write ends the connection.
        if (!transport_->write_all(encode_discord_frame(DiscordOpcode::Pong, frame.body), kWriteTimeout)) return false;
        break;
      case DiscordOpcode::Close:
        return false;
      case DiscordOpcode::Frame:
        // READY is looked for only during connect; once connected, data frames are ignored.
        if (ready != nullptr) {
          const auto json = nlohmann::json::parse(frame.body, nullptr, /*allow_exceptions=*/false);
          if (json.is_object() && json.contains("cmd") && json.contains("evt") && json["cmd"] == "DISPATCH" &&
              json["evt"] == "READY") {
            *ready = true;
          }
        }
        break;
      case DiscordOpcode::Handshake:
      case DiscordOpcode::Pong:
        break;
    }
  }
  return true;
}

bool DiscordIpcClient::set_activity(const Activity& activity) noexcept {
  try {
    if (!transport_) return false;
    // Pre-increment, so the first nonce ends in "-1".
    const auto nonce = nonce_prefix_ + "-" + std::to_string(++nonce_counter_);
    const auto frame = encode_discord_frame(DiscordOpcode::Frame, discord_set_activity(pid_, activity, nonce).dump());
    if (!transport_->write_all(frame, kWriteTimeout)) {
      // A peer that went away: later updates fail at once. One that is only slow keeps the connection.
      return false;
    }
    return true;
  } catch (...) {
    // Exceptions, such as dump throwing on text that is not valid UTF-8, become a plain false.
    return false;
  }
}

void DiscordIpcClient::on_readable() noexcept {
  try {
    if (!transport_) return;
    // A zero wait: this reads only what has already arrived.
    auto bytes = transport_->read_some(std::chrono::milliseconds(0));
    if (!bytes) {
      drop();
      return;
    }
    auto frames = decoder_.feed(bytes.value());
    if (!frames || !handle(frames.value(), nullptr)) drop();
  } catch (...) {
    drop();
  }
}

int DiscordIpcClient::readable_fd() const noexcept { return transport_ ? transport_->readable_fd() : -1; }

void DiscordIpcClient::close() noexcept {
  if (!transport_) return;
  try {
    (void)transport_->write_all(encode_discord_frame(DiscordOpcode::Close, "{}"), kWriteTimeout);
  } catch (...) {
  }
  // The close frame is best effort; the transport is dropped whether or not the peer took it.
  drop();
}

void DiscordIpcClient::drop() noexcept {
  if (!transport_) return;
  // The transport is closed before it is released; a second call finds no transport and returns.
  transport_->close();
  transport_.reset();
}

}  // namespace orvantide
