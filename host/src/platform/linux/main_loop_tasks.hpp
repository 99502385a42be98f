// The updater's work split between a background thread and the GLib main loop, where events are
// sent to the page and the updater's state is kept.
#pragma once

#include "core/updater.hpp"

namespace orvantide::linux_platform {

class MainLoopTasks final : public UpdaterTasks {
 public:
  // A detached thread per piece of work (a check or an install); exceptions end there.
  void run_in_background(std::function<void()> work) override;
  // Runs on the default main context, in order of posting.
  void run_on_main(std::function<void()> work) override;
};

}  // namespace orvantide::linux_platform
