// The two managed states of the host, each behind its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orvantide {

// The link the program was started with, until the client takes it.
class DeepLinkState {
 public:
  explicit DeepLinkState(std::optional<std::string> initial = std::nullopt) : initial_(std::move(initial)) {}

  // Returns the pending start link and leaves the state empty.
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(initial_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> initial_;
};

// One presence line pair sent to the local Discord client.
struct Activity {
  std::string details;
  std::string state;
  std::uint64_t start = 0;
  std::string large_image;
  std::string large_text;
};

// A connection to the local Discord client; implemented by the Discord integration.
class DiscordClient {
 public:
  virtual ~DiscordClient() = default;
  // Best effort: false when the activity could not be sent.
  virtual bool set_activity(const Activity& activity) noexcept = 0;
  // The peer sent something (the descriptor below became readable): pings, answers, a close.
  virtual void on_readable() noexcept {}
  // A descriptor the event loop watches for the peer's messages, or -1 (none, or closed).
  virtual int readable_fd() const noexcept { return -1; }
  // Says goodbye to the peer; later activities are not sent.
  virtual void close() noexcept {}
};

// The presence of this run. The connection may come after start-up (attach): until then the
// lines asked for are kept, and the connection shows the latest of them.
class DiscordState {
 public:
  DiscordState(std::unique_ptr<DiscordClient> client, std::uint64_t started_at)
      : client_(std::move(client)), attached_(true), started_at_(started_at) {}
  explicit DiscordState(std::uint64_t started_at) : started_at_(started_at) {}

  std::uint64_t started_at() const noexcept { return started_at_; }

  // Shows the start-up lines ("Analyzing Markets" / "Trading Intelligence Platform").
  void show_startup_activity() noexcept {
    send("Analyzing Markets", "Trading Intelligence Platform");
  }

  // Replaces the activity's two lines; without a connection they wait for one. Failures are swallowed.
  void update_presence(const std::string& details, const std::string& state) noexcept { send(details, state); }

  // Takes the connection made after start-up (none: no presence for this run) and shows the lines
  // asked for so far. Only the first connection is taken.
  void attach(std::unique_ptr<DiscordClient> client) noexcept {
    try {
      std::lock_guard lock(mutex_);
      if (client_ || attached_) return;
      attached_ = true;
      client_ = std::move(client);
      if (client_ && wanted_) show_locked(wanted_->first, wanted_->second);
    } catch (...) {
    }
  }

  bool connected() {
    std::lock_guard lock(mutex_);
    return client_ != nullptr;
  }

  // The descriptor to watch for the peer's messages, or -1.
  int incoming_fd() noexcept {
    std::lock_guard lock(mutex_);
    return client_ ? client_->readable_fd() : -1;
  }

  // Handles what the peer sent; the connection stays or ends as the client decides.
  void pump_incoming() noexcept {
    std::lock_guard lock(mutex_);
    if (client_) client_->on_readable();
  }

  // At the program's end: tells the peer, so that the activity goes at once.
  void close() noexcept {
    std::lock_guard lock(mutex_);
    if (client_) client_->close();
  }

 private:
  void send(const std::string& details, const std::string& state) noexcept {
    try {
      std::lock_guard lock(mutex_);
      if (!client_) {
        if (!attached_) wanted_.emplace(details, state);
        return;
      }
      show_locked(details, state);
    } catch (...) {
    }
  }

  void show_locked(const std::string& details, const std::string& state) {
    Activity activity;
    activity.details = details;
    activity.state = state;
    activity.start = started_at_;
    activity.large_image = "orvantide_logo";
    activity.large_text = "Orvantide";
    (void)client_->set_activity(activity);
  }

  std::mutex mutex_;
  std::unique_ptr<DiscordClient> client_;
  bool attached_ = false;                                      // the connection is settled
  std::optional<std::pair<std::string, std::string>> wanted_;  // lines asked for before that
  const std::uint64_t started_at_;
};

}  // namespace orvantide
