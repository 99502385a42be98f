// The updater's work split between a background thread and the GLib main loop, where events are
// sent to the page and the updater's state is kept.
#pragma once

#include <functional>
#include <vector>

#include "core/updater.hpp"

namespace orvantide::linux_platform {

class MainLoopTasks final : public UpdaterTasks {
 public:
  // A detached thread per piece of work (a check or an install); exceptions end there. While the
  // tasks are held (start-up, until the first frame) the work waits and starts on release.
  void run_in_background(std::function<void()> work) override;
  // Runs on the default main context, in order of posting.
  void run_on_main(std::function<void()> work) override;

  // Background work posted from now on waits for release(). Main thread only, like posting.
  void hold() noexcept { held_ = true; }
  void release();

 private:
  bool held_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace orvantide::linux_platform
