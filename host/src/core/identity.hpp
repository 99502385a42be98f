// Who the application is and what its one window looks like; fixed at build time.
#pragma once

#include <array>
#include <string_view>

namespace orvantide {

inline constexpr std::string_view kProductName = "Orvantide";
inline constexpr std::string_view kVersion = "1.4.9";
inline constexpr unsigned kVersionMajor = 1, kVersionMinor = 4, kVersionPatch = 9;
inline constexpr std::string_view kDescription = "Orvantide Desktop Application";
inline constexpr std::string_view kBundleId = "com.orvantide.desktop";

// The app origin the client is served from.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // path on the app origin
  std::string_view title;
  int width;   // logical pixels
  int height;  // logical pixels
  bool resizable;
  bool decorations;
  bool transparent;
  bool visible;
  bool focus;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .url = "/",
    .title = "Orvantide",
    .width = 1200,
    .height = 1000,
    .resizable = true,
    .decorations = false,
    .transparent = true,
    .visible = true,
    .focus = true,
};

struct TrayMenuItem {
  std::string_view id;  // empty for a separator
  std::string_view label;
};

inline constexpr std::array<TrayMenuItem, 4> kTrayMenu{{
    {"show", "Show Orvantide"},
    {"hide", "Hide"},
    {"", ""},
    {"quit", "Quit"},
}};

}  // namespace orvantide
