#include "core/deep_link.hpp"

namespace orvantide {

std::optional<std::string> start_link(const std::vector<std::string>& argv) {
  if (argv.size() >= 2 && is_link(argv[1])) return argv[1];
  return std::nullopt;
}

void on_second_instance(Shell& shell, const std::vector<std::string>& argv, const std::string& /*cwd*/) noexcept {
  try {
    if (argv.size() >= 2 && is_link(argv[1])) (void)shell.emit("deep-link", argv[1]);
  } catch (...) {
  }
  try {
    if (Window* main = shell.window("main")) {
      main->show();
      main->focus();
    }
  } catch (...) {
  }
}

}  // namespace orvantide
