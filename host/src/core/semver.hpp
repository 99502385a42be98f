// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their order, for deciding whether
// a release is newer than the running program.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvantide {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // metadata, ignored by the order
};

// The version, or nothing when the text is not a semantic version: numbers without leading zeros,
// identifiers of [0-9A-Za-z-] that are not empty, no surrounding space.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, then a pre-release sorts below its release ("1.5.0-rc.1" < "1.5.0"),
// identifiers compared numerically when both are numbers, numbers below words, a shorter list
// below a longer one with the same start. Build metadata does not count.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace orvantide
