/*
 * Parses semantic version text into SemVer and orders two versions. parse_semver strips the build
 * metadata at the first '+', then the pre-release at the first '-', and requires exactly three
 * numeric core parts. compare orders the three numbers first and then applies the pre-release
 * rules. The helpers number and identifiers check digits, leading zeros, 64-bit range and allowed
 * characters.
 */
#include "core/semver.hpp"

#include <algorithm>
#include <limits>

namespace orvantide {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A numeric part: digits only, no leading zero unless it is "0", fits in 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check runs before multiplying: with value 1844674407370955161, digit 5 still fits
    // (giving the 64-bit maximum) but digit 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits on '.'; every identifier must be non-empty and made of identifier characters.
std::optional<std::vector<std::string>> identifiers(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
      if (!is_identifier_char(c)) return std::nullopt;
    }
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build part is split first, so a '-' after '+' belongs to the build: "1.0.0+b-1" has no
  // pre-release. Its identifiers are checked but kept as raw text, and leading zeros are allowed
  // there.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    const auto build = identifiers(text.substr(plus + 1));
    if (!build) return std::nullopt;
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // Only the first '-' splits, so "1.5.0-rc-1.2" has the pre-release identifiers "rc-1" and "2".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const auto& id : *pre) {
      if (all_digits(id) && id.size() > 1 && id.front() == '0') return std::nullopt;  // "rc.01"
    }
    version.prerelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = number(text.substr(0, first));
  const auto minor = number(text.substr(first + 1, second - first - 1));
  const auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Booleans order false below true, so the version with an empty list (the release) comes out
  // greater, and two releases compare equal.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // A release is above every pre-release of it.
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  const auto n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool x_num = all_digits(x), y_num = all_digits(y);
    if (x_num && y_num) {
      // Numeric identifiers have no leading zeros, so the longer one is the larger number.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (x_num != y_num) {
      return x_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal the longer list wins: "rc" is below "rc.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace orvantide
