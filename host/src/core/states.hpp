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
};

class DiscordState {
 public:
  DiscordState(std::unique_ptr<DiscordClient> client, std::uint64_t started_at)
      : client_(std::move(client)), started_at_(started_at) {}

  std::uint64_t started_at() const noexcept { return started_at_; }

  // Replaces the activity's two lines; does nothing without a connection. Failures are swallowed.
  void update_presence(const std::string& details, const std::string& state) noexcept {
    std::lock_guard lock(mutex_);
    if (!client_) return;
    Activity activity;
    activity.details = details;
    activity.state = state;
    activity.start = started_at_;
    activity.large_image = "orvantide_logo";
    activity.large_text = "Orvantide";
    try {
      (void)client_->set_activity(activity);
    } catch (...) {
    }
  }

  bool connected() {
    std::lock_guard lock(mutex_);
    return client_ != nullptr;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<DiscordClient> client_;
  const std::uint64_t started_at_;
};

}  // namespace orvantide
