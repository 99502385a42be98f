// Links of the orvantide scheme: the start link and the hand-over from a second copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.hpp"

namespace orvantide {

inline constexpr std::string_view kLinkPrefix = "orvantide://";

// A link is recognised by its prefix alone, compared exactly (case-sensitive).
constexpr bool is_link(std::string_view text) noexcept { return text.starts_with(kLinkPrefix); }

// The pending start link: the first argument after the program path when it is a link.
// Later arguments are never examined.
std::optional<std::string> start_link(const std::vector<std::string>& argv);

// A second copy was started with `argv` in `cwd`: forward its link to the page as "deep-link"
// and bring the main window to the front. Emission and window failures are ignored.
void on_second_instance(Shell& shell, const std::vector<std::string>& argv, const std::string& cwd) noexcept;

}  // namespace orvantide
