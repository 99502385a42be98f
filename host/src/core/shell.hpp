// What the core needs from the desktop shell around it. The platform layers implement these;
// tests drive the core with in-process fakes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvantide {

class Window {
 public:
  virtual ~Window() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // Starts moving the window with the pointer press that is in progress.
  virtual Result<Done> start_dragging() = 0;
};

// A part of the host that hears the events the page emits (the updater's requests).
class PageEventListener {
 public:
  virtual ~PageEventListener() = default;
  // True when the event was this listener's.
  virtual bool on_page_event(std::string_view event, const nlohmann::json& payload) = 0;
};

// A part of the host that hears when the page starts listening for an event (its first listener)
// or stops (its last listener went). A new page load starts with no listeners.
class PageListenerWatcher {
 public:
  virtual ~PageListenerWatcher() = default;
  virtual void on_page_listening(std::string_view event, bool listening) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The window with this label, or null.
  virtual Window* window(std::string_view label) = 0;
  // Delivers an event to the page of every window; false when it could not be delivered.
  virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Opens a URL in the system's default handler (browser, mail, phone).
  virtual Result<Done> open_url(const std::string& url) = 0;
  // Replaces the running program with a fresh start of the same executable.
  virtual Result<Done> relaunch() = 0;
  // Ends the process at once with this status.
  virtual void quit(int status) = 0;
};

}  // namespace orvantide
