// The page's side door into the host: every message of the page script arrives here as JSON text
// together with the address of the page that sent it, and leaves as a JSON result or an error text.
//
// Messages (all JSON objects with "kind"):
//   {"kind":"invoke","cmd":name,"args":{...}}   a host command (CommandDispatcher)
//   {"kind":"emit","event":name,"payload":v}    an event to the host's listeners and the pages of every window
//   {"kind":"listen","event":name,"listening":b} the page's first listener for the event came (true) or its last went (false)
//   {"kind":"window","op":"minimize"|"toggleMaximize"|"hide"|"startDragging"}
//   {"kind":"openUrl","url":text}               open in the default browser (allow-list below)
//   {"kind":"relaunch"}
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "core/commands.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"

namespace orvantide {

// True for pages of the app origin "app://localhost" (and nothing that merely starts like it).
bool is_app_origin(std::string_view uri) noexcept;

// The open-URL allow-list: ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool is_openable_url(std::string_view url);

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view name) noexcept;

class Bridge {
 public:
  // `host_events` hears every event the page emits, before the pages do; `listeners` hears which
  // events the page listens for.
  Bridge(Shell& shell, CommandDispatcher& commands, PageEventListener* host_events = nullptr,
         PageListenerWatcher* listeners = nullptr)
      : shell_(shell), commands_(commands), host_events_(host_events), listeners_(listeners) {}

  Result<nlohmann::json> handle(std::string_view message, std::string_view sender_uri) noexcept;

 private:
  Shell& shell_;
  CommandDispatcher& commands_;
  PageEventListener* host_events_;
  PageListenerWatcher* listeners_;
};

}  // namespace orvantide
