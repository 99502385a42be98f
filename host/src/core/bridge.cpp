/*
 * Checks each page message against the sender's origin, parses it as a JSON object and routes it
 * by its "kind" text. Invokes go to the command dispatcher, and emits go to the optional host
 * listener and then the shell. Listener changes go to the optional watcher, and window, URL and
 * relaunch requests go to the shell or its main window. Every outcome, a thrown exception
 * included, comes back as a Result, so handle never throws to its caller.
 */
#include "core/bridge.hpp"

#include <regex>
#include <string>

namespace orvantide {

bool is_app_origin(std::string_view uri) noexcept {
  constexpr std::string_view origin = "app://localhost";
  if (!uri.starts_with(origin)) return false;
  const auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

bool is_openable_url(std::string_view url) {
  static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  // The first ten characters settle the match: the longest scheme ("https://"), one word character
  // and one more character. Only a short head is handed to the matcher, which recurses once per
  // character it consumes and would overflow the stack on a long address (a link of 100 KB).
  const auto head = url.substr(0, 16);
  return std::regex_search(head.begin(), head.end(), allowed);
}

bool is_valid_event_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (const char c : name) {
    // Plain ASCII ranges, so the test does not depend on the locale; "deep-link" passes, while
    // "deep link" stops at the space.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

Result<std::string> text_field(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  // A present key holding a number or null counts as missing, and the error names the key.
  if (it == message.end() || !it->is_string()) return make_error(std::string("missing text field \"") + key + "\"");
  return it->get<std::string>();
}

}  // namespace

Result<nlohmann::json> Bridge::handle(std::string_view message, std::string_view sender_uri) noexcept {
  try {
    if (!is_app_origin(sender_uri)) return make_error("the host accepts messages only from the app origin");
    // Without exceptions, text that is not JSON parses to a discarded value, which then fails the
    // object test like any non-object.
    const auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return make_error("malformed host message");
    auto kind = text_field(parsed, "kind");
    if (!kind) return make_error("malformed host message");

    if (kind.value() == "invoke") {
      auto cmd = text_field(parsed, "cmd");
      if (!cmd) return make_error(cmd.error());
      // An absent "args" becomes null, which the dispatcher's argument reader reports as a missing
      // key.
      const auto args = parsed.contains("args") ? parsed.at("args") : nlohmann::json(nullptr);
      return commands_.dispatch(cmd.value(), args);
    }
    if (kind.value() == "emit") {
      auto event = text_field(parsed, "event");
      if (!event) return make_error(event.error());
      if (!is_valid_event_name(event.value())) return make_error("invalid event name: " + event.value());
      const auto payload = parsed.contains("payload") ? parsed.at("payload") : nlohmann::json(nullptr);
      // The host listener hears the event even when the shell then fails to deliver it to the
      // pages.
      if (host_events_ != nullptr) host_events_->on_page_event(event.value(), payload);
      if (!shell_.emit(event.value(), payload)) return make_error("the event could not be delivered");
      return nlohmann::json(nullptr);
    }
    if (kind.value() == "listen") {
      auto event = text_field(parsed, "event");
      if (!event) return make_error(event.error());
      if (!is_valid_event_name(event.value())) return make_error("invalid event name: " + event.value());
      const auto listening = parsed.find("listening");
      if (listening == parsed.end() || !listening->is_boolean()) return make_error("missing flag \"listening\"");
      if (listeners_ != nullptr) listeners_->on_page_listening(event.value(), listening->get<bool>());
      return nlohmann::json(nullptr);
    }
    if (kind.value() == "window") {
      auto op = text_field(parsed, "op");
      if (!op) return make_error(op.error());
      Window* main = shell_.window("main");
      // The window is looked up before the operation is read, so without a main window even an
      // unknown operation reports the window as not found.
      if (main == nullptr) return make_error("window main not found");
      if (op.value() == "minimize") {
        main->minimize();
      } else if (op.value() == "toggleMaximize") {
        main->toggle_maximize();
      } else if (op.value() == "hide") {
        main->hide();
      } else if (op.value() == "startDragging") {
        auto dragged = main->start_dragging();
        if (!dragged) return make_error(dragged.error());
      } else {
        return make_error("unknown window operation: " + op.value());
      }
      return nlohmann::json(nullptr);
    }
    if (kind.value() == "openUrl") {
      auto url = text_field(parsed, "url");
      if (!url) return make_error(url.error());
      if (!is_openable_url(url.value())) {
        return make_error("not allowed to open url " + url.value() +
                          ": only http://, https://, mailto: and tel: addresses open in the browser");
      }
      auto opened = shell_.open_url(url.value());
      if (!opened) return make_error(opened.error());
      return nlohmann::json(nullptr);
    }
    if (kind.value() == "relaunch") {
      auto relaunched = shell_.relaunch();
      if (!relaunched) return make_error(relaunched.error());
      return nlohmann::json(nullptr);
    }
    return make_error("unknown host message kind: " + kind.value());
  } catch (const std::exception& e) {
    return make_error(e.what());
  } catch (...) {
    return make_error("host message failed");
  }
}

}  // namespace orvantide
