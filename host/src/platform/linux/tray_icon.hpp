// The tray icon as a file: tray hosts read an icon by name from a folder, so the embedded icon is
// written out to one under the runtime folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvantide::linux_platform {

inline constexpr std::string_view kTrayIconName = "orvantide-tray";

// Writes `png` as "<folder>/orvantide-tray.png" (only when it differs from what is there) and
// returns `folder`; `folder` lies below `runtime`. Without $XDG_RUNTIME_DIR the runtime folder is
// a fallback in the shared /tmp, so the folders are used only when the runtime folder and every
// folder below it on the way down are real folders (not links) of this user that no one else may
// write: otherwise someone could plant a link that turns the write onto another file. Nothing
// (no icon file) when that does not hold or the write fails.
std::optional<std::string> write_tray_icon(const std::string& runtime, const std::string& folder, std::string_view png);

}  // namespace orvantide::linux_platform
