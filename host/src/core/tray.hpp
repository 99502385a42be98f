// What the tray icon and its menu do.
#pragma once

#include <string>

#include "core/shell.hpp"

namespace orvantide {

struct TrayEvent {
  enum class Kind { LeftClick, MenuItem, Other };
  Kind kind = Kind::Other;
  std::string item_id;  // for MenuItem
};

void handle_tray_event(Shell& shell, const TrayEvent& event) noexcept;

// The window handler: a close request on "main" hides it and the close is cancelled (returns true).
bool handle_close_request(Shell& shell, std::string_view label) noexcept;

}  // namespace orvantide
