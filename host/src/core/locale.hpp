// The language the web view reports to the page (navigator.language).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvantide {

inline constexpr std::string_view kFallbackLanguage = "en-US";

// Turns a POSIX locale name ("de_DE.UTF-8", "pt_BR", "sr_RS@latin", "fr") into a BCP 47 language
// tag ("de-DE", "pt-BR", "sr-RS", "fr"). "C", "POSIX", empty and malformed names give nothing:
// a page told its language is "C" cannot format numbers or dates at all.
std::optional<std::string> language_tag_from_locale(std::string_view locale);

// The language for the web view from the environment, by the usual precedence for messages
// (LC_ALL, then LC_MESSAGES, then LANG; the first one set decides), else "en-US".
std::string web_view_language(const std::function<const char*(const char*)>& getenv);

}  // namespace orvantide
