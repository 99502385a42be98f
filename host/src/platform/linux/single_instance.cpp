#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/identity.hpp"
#include "platform/linux/xdg.hpp"

namespace orvantide::linux_platform {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, remaining_ms(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool write_all(int fd, const std::string& data, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

bool read_exact(int fd, std::string& out, std::size_t n, Clock::time_point deadline) {
  out.resize(n);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = recv(fd, out.data() + done, n - done, MSG_DONTWAIT);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN, deadline)) continue;
    return false;
  }
  return true;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// The folder must be ours and private: created 0700, and not a link or someone else's. Its parent
// (the runtime folder, which may itself be a link) must be ours and writable by nobody else, or
// another user could swap the folder for theirs between our checks and our use.
bool private_folder(const std::string& folder) {
  const auto slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = folder.substr(0, slash);
    if (!make_dirs(parent, 0700) || !owned_and_closed_folder(parent, /*follow_link=*/true)) return false;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool lock_with_timeout(int fd, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string default_instance_folder() { return runtime_dir() + "/" + std::string(kBundleId); }

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) close(listen_fd_);
}

SingleInstance::Role SingleInstance::acquire(const Options& options, const Handover& mine) {
  if (!private_folder(options.folder)) return Role::Standalone;
  socket_path_ = options.folder + "/instance.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof addr.sun_path) return Role::Standalone;
  std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);

  Fd lock(open((options.folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0 || !lock_with_timeout(lock.get(), options.lock_timeout_ms)) return Role::Standalone;

  Fd conn(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (conn.get() < 0) return Role::Standalone;
  // A running copy that takes no connections (its queue full) would keep connect waiting for good.
  const timeval connect_limit{options.ack_timeout_ms / 1000, (options.ack_timeout_ms % 1000) * 1000};
  (void)setsockopt(conn.get(), SOL_SOCKET, SO_SNDTIMEO, &connect_limit, sizeof connect_limit);
  if (connect(conn.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    // Someone runs: hand over. The lock is not needed for that.
    lock.reset();
    if (!same_user(conn.get())) return Role::Standalone;
    auto frame = encode_handover(mine);
    if (!frame) {
      // Too long to hand over whole: send the program path alone so the window still comes up.
      Handover shortened{mine.cwd, {mine.argv.empty() ? std::string() : mine.argv.front()}};
      frame = encode_handover(shortened);
      if (!frame) return Role::Standalone;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.ack_timeout_ms);
    std::string ack;
    if (write_all(conn.get(), frame.value(), deadline) && read_exact(conn.get(), ack, 1, deadline) &&
        ack[0] == kHandoverAck) {
      return Role::HandedOver;
    }
    return Role::Standalone;
  }
  if (errno != ECONNREFUSED && errno != ENOENT) return Role::Standalone;

  // Nobody listens: the socket (if any) is stale.
  unlink(socket_path_.c_str());
  Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return Role::Standalone;
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return Role::Standalone;
  chmod(socket_path_.c_str(), 0600);
  if (listen(listener.get(), 8) != 0) return Role::Standalone;
  listen_fd_ = listener.release();
  return Role::Primary;
}

std::optional<Handover> SingleInstance::accept_one(int read_timeout_ms) {
  if (listen_fd_ < 0) return std::nullopt;
  Fd conn(accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (conn.get() < 0) return std::nullopt;
  if (!same_user(conn.get())) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(read_timeout_ms);
  std::string header;
  if (!read_exact(conn.get(), header, 4, deadline)) return std::nullopt;
  const auto length = handover_body_length(header);
  if (!length) return std::nullopt;
  std::string body;
  if (!read_exact(conn.get(), body, length.value(), deadline)) return std::nullopt;
  auto handover = decode_handover_body(body);
  if (!handover) return std::nullopt;
  // A copy that stopped waiting has started on its own and acts on its link itself: when the
  // acknowledgement no longer reaches it, its hand-over is dropped rather than acted on twice.
  if (!write_all(conn.get(), std::string(1, kHandoverAck), deadline)) return std::nullopt;
  return std::move(handover).value();
}

}  // namespace orvantide::linux_platform
