// An in-process shell that records what the core asked of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shell.hpp"

namespace orvantide::testing {

class FakeWindow : public Window {
 public:
  // Names of window calls in the order they were made, spelled as each override records them, such
  // as "toggleMaximize".
  std::vector<std::string> calls;
  // When set, start_dragging still records its call but then returns an error instead of Done.
  bool drag_fails = false;
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void focus() override { calls.push_back("focus"); }
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggleMaximize"); }
  Result<Done> start_dragging() override {
    calls.push_back("startDragging");
    if (drag_fails) return make_error("no pointer press to drag with");
    return Done{};
  }
};

class FakeShell : public Shell {
 public:
  FakeWindow main;
  bool has_main = true;
  bool emit_ok = true;
  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  std::vector<std::string> opened;
  int relaunches = 0;
  // Stays empty until quit is called, so a test can tell "never quit" apart from "quit with status
  // 0".
  std::optional<int> quit_status;

  // Only the label "main" resolves, and only while has_main is true; any other label gives
  // nullptr.
  Window* window(std::string_view label) override { return has_main && label == "main" ? &main : nullptr; }
  // Every event is recorded, even when emit_ok is false and the call reports failure.
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    emitted.emplace_back(std::string(event), payload);
    return emit_ok;
  }
  Result<Done> open_url(const std::string& url) override {
    opened.push_back(url);
    return Done{};
  }
  Result<Done> relaunch() override {
    ++relaunches;
    return Done{};
  }
  void quit(int status) override { quit_status = status; }
};

}  // namespace orvantide::testing
