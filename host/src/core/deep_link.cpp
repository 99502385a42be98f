/*
 * Picks the start link from the program's own arguments and queues a second copy's link in the
 * relay. The relay sends kept links as "deep-link" events whenever the page listens.
 */
#include "core/deep_link.hpp"

#include <utility>

namespace orvantide {

std::optional<std::string> start_link(const std::vector<std::string>& argv) {
  if (argv.size() >= 2 && is_link(argv[1])) return argv[1];
  return std::nullopt;
}

void LinkRelay::hand_over(std::string link) {
  // Dropping before the push keeps at most kMaxKept links: a 33rd link while nobody listens
  // removes the oldest.
  if (kept_.size() >= kMaxKept) kept_.pop_front();
  kept_.push_back(std::move(link));
  if (listening_) deliver_kept();
}

void LinkRelay::on_page_listening(std::string_view event, bool listening) {
  if (event != kDeepLinkEvent) return;
  listening_ = listening;
  if (listening_) deliver_kept();
}

void LinkRelay::deliver_kept() {
  // A link the shell could not deliver stays first in line for the next listener.
  while (!kept_.empty() && shell_.emit(kDeepLinkEvent, kept_.front())) kept_.pop_front();
}

void on_second_instance(Shell& shell, LinkRelay& links, const std::vector<std::string>& argv,
                        const std::string& /*cwd*/) noexcept {
  try {
    if (argv.size() >= 2 && is_link(argv[1])) links.hand_over(argv[1]);
  } catch (...) {
  }
  // A separate try, so a failed hand-over still brings the main window forward.
  try {
    if (Window* main = shell.window("main")) {
      main->show();
      main->focus();
    }
  } catch (...) {
  }
}

}  // namespace orvantide
