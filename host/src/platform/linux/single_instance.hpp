// One running copy per user: a Unix domain socket in a private (0700) folder of $XDG_RUNTIME_DIR,
// guarded by flock on a lock file that is never deleted. Holding the lock, a new copy tries to
// connect: if someone answers it hands over its argument list and working directory and waits for
// the acknowledgement; only when the connection is refused (or nobody ever listened) does it
// remove the stale socket and listen itself.
#pragma once

#include <optional>
#include <string>

#include "core/handover.hpp"

namespace orvantide::linux_platform {

class SingleInstance {
 public:
  enum class Role {
    Primary,     // this copy listens for later ones
    HandedOver,  // a running copy took our arguments: exit 0 without a window
    Standalone,  // the channel could not be used: run as the first copy, without listening
  };

  struct Options {
    std::string folder;        // e.g. $XDG_RUNTIME_DIR/com.orvantide.desktop
    int lock_timeout_ms = 5000;
    int ack_timeout_ms = 5000;
  };

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Decides this copy's role, handing `mine` over when another copy runs.
  Role acquire(const Options& options, const Handover& mine);

  // The listening socket of a primary copy (-1 otherwise), to watch for readability.
  int listen_fd() const noexcept { return listen_fd_; }

  // Accepts one waiting connection, reads its hand-over (bounded in size and time), checks that
  // the peer is the same user, and acknowledges it. Nothing for a rejected or broken connection,
  // nor for a copy that gave up waiting for the acknowledgement (it runs on its own).
  std::optional<Handover> accept_one(int read_timeout_ms = 2000);

  const std::string& socket_path() const noexcept { return socket_path_; }

 private:
  int listen_fd_ = -1;
  std::string socket_path_;
};

// $XDG_RUNTIME_DIR/com.orvantide.desktop
std::string default_instance_folder();

}  // namespace orvantide::linux_platform
