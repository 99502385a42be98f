/*
 * Maps tray clicks, tray menu choices and window close requests onto the shell's main window: a
 * left click or "show" raises and focuses it, "hide" hides it, and "quit" ends the program.
 */
#include "core/tray.hpp"

namespace orvantide {

void handle_tray_event(Shell& shell, const TrayEvent& event) noexcept {
  try {
    const bool show = event.kind == TrayEvent::Kind::LeftClick ||
                      (event.kind == TrayEvent::Kind::MenuItem && event.item_id == "show");
    if (show) {
      if (Window* main = shell.window("main")) {
        main->show();
        main->focus();
      }
      return;
    }
    if (event.kind != TrayEvent::Kind::MenuItem) return;
    if (event.item_id == "hide") {
      if (Window* main = shell.window("main")) main->hide();
    } else if (event.item_id == "quit") {
      shell.quit(0);
    }
  } catch (...) {
  }
}

bool handle_close_request(Shell& shell, std::string_view label) noexcept {
  try {
    // Only "main" is kept alive by hiding it; for any other label, false lets the close go ahead,
    // while for "main" a failed hide still cancels the close.
    if (label != "main") return false;
    if (Window* main = shell.window("main")) main->hide();
  } catch (...) {
  }
  return true;
}

}  // namespace orvantide
