/*
 * Converts POSIX locale names into BCP 47 tags and picks the web view's language from the locale
 * variables, falling back to kFallbackLanguage whenever the deciding variable yields no tag.
 */
#include "core/locale.hpp"

#include <algorithm>

namespace orvantide {
namespace {

// Each byte is widened through unsigned char, so characters above 127 reach the predicate as
// 128..255 rather than as negative values.
bool all_of(std::string_view text, int (*pred)(int)) {
  return std::all_of(text.begin(), text.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

int is_ascii_lower(int c) { return c >= 'a' && c <= 'z'; }
int is_ascii_upper(int c) { return c >= 'A' && c <= 'Z'; }
int is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> language_tag_from_locale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  locale = locale.substr(0, locale.find('@'));
  locale = locale.substr(0, locale.find('.'));
  const auto underscore = locale.find('_');
  const std::string_view language = locale.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3 || !all_of(language, is_ascii_lower)) return std::nullopt;
  if (underscore == std::string_view::npos) return std::string(language);
  const std::string_view territory = locale.substr(underscore + 1);
  const bool region = (territory.size() == 2 && all_of(territory, is_ascii_upper)) ||
                      (territory.size() == 3 && all_of(territory, is_ascii_digit));
  if (!region) return std::nullopt;
  return std::string(language) + "-" + std::string(territory);
}

std::string web_view_language(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    // An empty variable counts as unset, but the first non-empty one decides even when malformed:
    // LC_ALL=C gives "en-US" without LANG being read.
    if (value == nullptr || *value == '\0') continue;
    return language_tag_from_locale(value).value_or(std::string(kFallbackLanguage));
  }
  return std::string(kFallbackLanguage);
}

}  // namespace orvantide
