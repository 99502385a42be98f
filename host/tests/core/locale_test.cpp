/*
 * Table-driven tests cover two things: turning POSIX locale names into language tags for the web
 * view, and choosing which locale variable decides. en-US is the fallback when no usable locale is
 * set.
 */
#include "core/locale.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvantide {
namespace {

// One row: the locale name and the expected tag, where nullopt means the name must be refused.
struct TagCase {
  const char* locale;
  std::optional<std::string> tag;
};

class LanguageTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(LanguageTag, FromPosixLocaleName) { EXPECT_EQ(language_tag_from_locale(GetParam().locale), GetParam().tag); }

// Accepted names keep language and territory joined by a hyphen, dropping a codeset after '.' or a
// modifier after '@'. The language may have three letters and the territory three digits. The C,
// POSIX and empty names are refused, as are a capitalized language, an empty or three-letter
// territory, a one-letter language and an already hyphenated name.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageTag,
    ::testing::Values(TagCase{"en_US.UTF-8", "en-US"}, TagCase{"de_DE", "de-DE"}, TagCase{"pt_BR.utf8", "pt-BR"},
                      TagCase{"sr_RS@latin", "sr-RS"}, TagCase{"fr", "fr"}, TagCase{"fil_PH.UTF-8", "fil-PH"},
                      TagCase{"es_419", "es-419"},
                      // the cases that make Intl throw in the page
                      TagCase{"C", std::nullopt}, TagCase{"C.UTF-8", std::nullopt}, TagCase{"POSIX", std::nullopt},
                      TagCase{"", std::nullopt},
                      // malformed names
                      TagCase{"english", std::nullopt}, TagCase{"EN_us", std::nullopt}, TagCase{"en_", std::nullopt},
                      TagCase{"en_USA", std::nullopt}, TagCase{"e", std::nullopt}, TagCase{"en-US", std::nullopt}));

struct EnvCase {
  std::map<std::string, std::string> env;
  std::string language;
};

class WebViewLanguage : public ::testing::TestWithParam<EnvCase> {};

TEST_P(WebViewLanguage, FirstSetVariableDecides) {
  const auto& env = GetParam().env;
  // Stands in for getenv: absent names give nullptr, and the returned pointer stays valid while
  // the parameter's map lives.
  const auto getenv = [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(web_view_language(getenv), GetParam().language);
}

// Rows show LC_MESSAGES beating LANG and LC_ALL beating LANG. A refused value such as C still
// decides, ending in en-US instead of falling through to LANG, while an empty value is skipped
// like an unset one.
INSTANTIATE_TEST_SUITE_P(
    Table, WebViewLanguage,
    ::testing::Values(EnvCase{{}, "en-US"}, EnvCase{{{"LANG", "C"}}, "en-US"}, EnvCase{{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
                      EnvCase{{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, "fr-FR"},
                      EnvCase{{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, "en-US"},  // LC_ALL=C wins, then falls back
                      EnvCase{{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", ""}}, "ja-JP"}));  // empty counts as unset

}  // namespace
}  // namespace orvantide
