/*
 * Finds Discord's local IPC socket and moves bytes over it within deadlines. connect_discord walks
 * the paths from discord_socket_candidates in order, opens each one with
 * UnixSocketTransport::connect and gives the first that connects to DiscordIpcClient::connect for
 * the handshake. After connect the socket is non-blocking: write_all and read_some loop over send
 * and recv and wait in poll, through wait_for, whenever the socket would block. Failures come back
 * as Result errors carrying strerror text, and the descriptor is closed on every failed step and
 * by the destructor.
 */
#include "platform/linux/discord_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvantide::linux_platform {

namespace {

using Clock = std::chrono::steady_clock;

// Copied into a std::string at once, because strerror's buffer may be reused by a later call.
std::string error_text(int error) { return std::strerror(error); }

// Waits for `events` until the deadline; false when it passed (or polling failed).
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out again on every round, so a retry after EINTR waits only for what
    // remains. A deadline that has passed becomes 0, and poll then checks once without waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
    // poll also reports hang-up or error here, so true means only that the following send or recv
    // will not block.
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

}  // namespace

// Trailing slashes are trimmed ("/run/x/" becomes "/run/x", while "/" stays "/"), and repeated
// folders are dropped, so TMPDIR=/tmp does not repeat /tmp. With one folder besides /tmp this
// gives 2 × 3 × 10 = 60 paths.
std::vector<std::string> discord_socket_candidates(const std::function<const char*(const char*)>& getenv) {
  std::vector<std::string> folders;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string folder(value);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  if (std::find(folders.begin(), folders.end(), "/tmp") == folders.end()) folders.emplace_back("/tmp");

  std::vector<std::string> paths;
  for (const auto& folder : folders) {
    for (const char* sub : {"", "app/com.discordapp.Discord/", "snap.discord/"}) {
      for (int n = 0; n < 10; ++n) paths.push_back(folder + "/" + sub + "discord-ipc-" + std::to_string(n));
    }
  }
  return paths;
}

Result<std::unique_ptr<UnixSocketTransport>> UnixSocketTransport::connect(const std::string& path) {
  sockaddr_un address{};
  // sun_path must also hold the terminating NUL, which the memcpy below copies.
  if (path.size() >= sizeof(address.sun_path)) return make_error("the socket path is too long");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  // SOCK_CLOEXEC keeps the descriptor out of programs that this process starts.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error("socket: " + error_text(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is saved first, because close may change it.
    const int error = errno;
    ::close(fd);
    return make_error("connect " + path + ": " + error_text(error));
  }
  ucred peer{};
  socklen_t length = sizeof(peer);
  // A failed getsockopt also refuses the socket, and the peer must match the effective user id.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
    ::close(fd);
    return make_error(path + " belongs to another user");
  }
  const int flags = fcntl(fd, F_GETFL);
  // The connect above ran blocking; from here on send and recv return at once and all waiting goes
  // through poll.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return make_error("fcntl: " + error_text(error));
  }
  return std::unique_ptr<UnixSocketTransport>(new UnixSocketTransport(fd));
}

UnixSocketTransport::~UnixSocketTransport() { close(); }

Result<Done> UnixSocketTransport::write_all(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return make_error("the connection is closed");
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // One deadline covers the whole message, not each chunk.
      if (!wait_for(fd_, POLLOUT, deadline)) return make_error("the peer did not take the message in time");
      continue;
    }
    return make_error("send: " + error_text(errno));
  }
  return Done{};
}

Result<std::string> UnixSocketTransport::read_some(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return make_error("the connection is closed");
  // Nothing arriving in time returns an empty string, not an error.
  if (!wait_for(fd_, POLLIN, Clock::now() + timeout)) return std::string();
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      // Reads 4096-byte chunks until the socket would block or the total reaches 64 KiB.
      if (out.size() >= 64 * 1024) return out;  // the rest comes with the next call
      continue;
    }
    if (n == 0) {
      // Data read before end-of-stream is returned first, and the next call reports the close.
      if (!out.empty()) return out;  // the close is seen by the next read
      return make_error("the peer closed the connection");
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return out;
    return make_error("recv: " + error_text(errno));
  }
}

// Setting fd_ to -1 makes a second close, or the destructor, do nothing, and later reads and
// writes report a closed connection.
void UnixSocketTransport::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::unique_ptr<DiscordClient> connect_discord(std::string_view application_id, std::uint32_t pid,
                                               std::chrono::milliseconds timeout) {
  try {
    for (const auto& path : discord_socket_candidates([](const char* name) { return std::getenv(name); })) {
      auto transport = UnixSocketTransport::connect(path);
      // A path that is missing, refused, too long or another user's is skipped.
      if (!transport) continue;
      // The first socket that answers is Discord's: its handshake decides, no other is tried.
      auto client = DiscordIpcClient::connect(std::move(transport).value(), application_id, pid, timeout);
      // A failed handshake ends the search with null.
      if (!client) return nullptr;
      return std::move(client).value();
    }
  } catch (...) {
  }
  return nullptr;
}

}  // namespace orvantide::linux_platform
