// The Linux form of the URL-scheme registration: a per-user desktop entry that handles
// x-scheme-handler/orvantide, made the default handler in mimeapps.list. Rewritten at every start.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/scheme.hpp"

namespace orvantide::linux_platform {

inline constexpr std::string_view kDesktopFileName = "com.orvantide.desktop.desktop";
inline constexpr std::string_view kSchemeMimeType = "x-scheme-handler/orvantide";

// One Exec argument, quoted by the Desktop Entry rules and escaped for a string value: the
// reader gets `arg` back exactly. Nothing for arguments that a desktop entry cannot carry
// (control characters such as a newline).
std::optional<std::string> exec_argument(std::string_view arg);

// The desktop entry for the executable at `exe_path`, or nothing when the path cannot be written.
std::optional<std::string> desktop_entry_text(std::string_view exe_path);

// mimeapps.list with `mime_type` mapped to `desktop_id` in [Default Applications]; every other
// line of the file stays as it was.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id);

class XdgSchemeRegistrar final : public SchemeRegistrar {
 public:
  // `icon_png`: the 256 px icon, installed into the user's icon theme beside the entry.
  XdgSchemeRegistrar(std::string data_home, std::string config_home, std::span<const std::uint8_t> icon_png)
      : data_home_(std::move(data_home)), config_home_(std::move(config_home)), icon_png_(icon_png) {}
  void register_scheme(std::string_view exe_path) noexcept override;

 private:
  std::string data_home_;
  std::string config_home_;
  std::span<const std::uint8_t> icon_png_;
};

}  // namespace orvantide::linux_platform
