// Links of the orvantide scheme: the start link and the hand-over from a second copy.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.hpp"

namespace orvantide {

inline constexpr std::string_view kLinkPrefix = "orvantide://";

// The event that carries a handed-over link to the page.
inline constexpr std::string_view kDeepLinkEvent = "deep-link";

// A link is recognised by its prefix alone, compared exactly (case-sensitive).
constexpr bool is_link(std::string_view text) noexcept { return text.starts_with(kLinkPrefix); }

// The pending start link: the first argument after the program path when it is a link.
// Later arguments are never examined.
std::optional<std::string> start_link(const std::vector<std::string>& argv);

// Carries links handed over by later copies to the page as "deep-link" events, each exactly once.
// A link can only reach a page that listens for it, and the page listens only once its client has
// started: a link handed over before that (the window is still loading its page, or a new page
// load began) is kept and delivered when the page's listener is registered. Kept links survive a
// page load; a link already delivered is never sent again. At most kMaxKept links are kept, the
// oldest going first. Used on the host's main thread only.
class LinkRelay : public PageListenerWatcher {
 public:
  static constexpr std::size_t kMaxKept = 32;

  explicit LinkRelay(Shell& shell) : shell_(shell) {}

  // A later copy handed this link over: delivered now when the page listens, else kept.
  void hand_over(std::string link);

  // A new page load began: the listener of the page before it is gone.
  void page_loading() noexcept { listening_ = false; }

  // The page registered its first "deep-link" listener (true) or removed its last one (false).
  // On the first, the kept links are delivered in the order they came.
  void on_page_listening(std::string_view event, bool listening) override;

  bool listening() const noexcept { return listening_; }
  std::size_t kept() const noexcept { return kept_.size(); }

 private:
  void deliver_kept();

  Shell& shell_;
  bool listening_ = false;
  std::deque<std::string> kept_;
};

// A second copy was started with `argv` in `cwd`: hand its link to the relay (when the first
// argument is one) and bring the main window to the front. Failures are ignored.
void on_second_instance(Shell& shell, LinkRelay& links, const std::vector<std::string>& argv,
                        const std::string& cwd) noexcept;

}  // namespace orvantide
