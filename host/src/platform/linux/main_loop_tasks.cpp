/*
 * Runs updater work either on detached threads or as idle callbacks on GLib's default main
 * context; between hold and release, background work is queued and started in posting order.
 */
#include "platform/linux/main_loop_tasks.hpp"

#include <glib.h>

#include <thread>
#include <utility>

namespace orvantide::linux_platform {

void MainLoopTasks::run_in_background(std::function<void()> work) {
  if (held_) {
    waiting_.push_back(std::move(work));
    return;
  }
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (...) {
    }
  }).detach();
}

void MainLoopTasks::release() {
  held_ = false;
  // waiting_ is emptied before the work is posted again, and held_ is already false, so each piece
  // now starts a thread.
  auto waiting = std::exchange(waiting_, {});
  for (auto& work : waiting) run_in_background(std::move(work));
}

void MainLoopTasks::run_on_main(std::function<void()> work) {
  // The heap copy belongs to the idle source; because the callback returns G_SOURCE_REMOVE, it
  // runs once and the destroy notify deletes it.
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orvantide::linux_platform
