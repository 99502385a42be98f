#include "platform/linux/tray_icon.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/xdg.hpp"

namespace orvantide::linux_platform {

std::optional<std::string> write_tray_icon(const std::string& runtime, const std::string& folder, std::string_view png) {
  if (png.empty() || runtime.empty() || !folder.starts_with(runtime + "/")) return std::nullopt;
  // The runtime folder is the user's own setting and may itself be a link; below it, no links.
  // Each folder is checked before anything is made in it.
  if (!make_dirs(runtime, 0700) || !owned_and_closed_folder(runtime, /*follow_link=*/true)) return std::nullopt;
  for (auto slash = folder.find('/', runtime.size() + 1);; slash = folder.find('/', slash + 1)) {
    const std::string step = folder.substr(0, slash);
    if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!owned_and_closed_folder(step, /*follow_link=*/false)) return std::nullopt;
    if (slash == std::string::npos) break;
  }
  const std::string file = folder + "/" + std::string(kTrayIconName) + ".png";
  std::string current;
  if (!read_file(file, current) || current != png) {
    if (!write_file_atomically(file, std::string(png))) return std::nullopt;
  }
  return folder;
}

}  // namespace orvantide::linux_platform
