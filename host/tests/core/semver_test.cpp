/*
 * Tests parse_semver and compare against Semantic Versioning 2.0.0 precedence. Each ordered pair
 * is checked in both directions and against itself, build metadata is ignored, and malformed
 * strings are refused. A parsed version exposes its numbers, its pre-release identifiers split at
 * dots, and its build text.
 */
#include "core/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvantide {
namespace {

struct OrderCase {
  const char* lower;
  const char* higher;
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

// Each pair is strictly ordered both ways round, and each version equals itself.
TEST_P(VersionOrder, LowerSortsBelowHigher) {
  const auto lower = parse_semver(GetParam().lower);
  const auto higher = parse_semver(GetParam().higher);
  ASSERT_TRUE(lower && higher);
  // compare reports order by sign: negative, zero or positive.
  EXPECT_TRUE(compare(*lower, *higher) < 0);
  EXPECT_TRUE(compare(*higher, *lower) > 0);
  EXPECT_TRUE(compare(*lower, *lower) == 0);
}

// A numeric pre-release identifier sorts below an alphanumeric one ("10" < "a"), and numeric
// identifiers compare as numbers (2 < 11). When all earlier identifiers match, the longer list
// wins (alpha < alpha.1). The last pair is the largest unsigned 64-bit value and the one below it.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(OrderCase{"1.4.9", "1.5.0"}, OrderCase{"1.4.9", "1.4.10"},  // numbers, not text
                      OrderCase{"1.9.0", "1.10.0"}, OrderCase{"1.4.9", "2.0.0"}, OrderCase{"0.9.9", "1.0.0"},
                      OrderCase{"1.5.0-rc.1", "1.5.0"},  // a pre-release is below its release...
                      OrderCase{"1.4.9", "1.5.0-rc.1"},  // ...and above the release before it
                      OrderCase{"1.5.0-alpha", "1.5.0-alpha.1"}, OrderCase{"1.5.0-alpha.1", "1.5.0-alpha.beta"},
                      OrderCase{"1.5.0-alpha.beta", "1.5.0-beta"}, OrderCase{"1.5.0-beta.2", "1.5.0-beta.11"},
                      OrderCase{"1.5.0-beta.11", "1.5.0-rc.1"}, OrderCase{"1.5.0-9", "1.5.0-10"},
                      OrderCase{"1.5.0-10", "1.5.0-a"}, OrderCase{"18446744073709551614.0.0", "18446744073709551615.0.0"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(VersionOrder, BuildMetadataDoesNotCount) {
  // Versions that differ only after '+' compare equal, with or without a pre-release.
  EXPECT_TRUE(compare(*parse_semver("1.5.0+build.7"), *parse_semver("1.5.0")) == 0);
  EXPECT_TRUE(compare(*parse_semver("1.5.0-rc.1+a"), *parse_semver("1.5.0-rc.1+b")) == 0);
}

class NotAVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(NotAVersion, IsRefused) { EXPECT_FALSE(parse_semver(GetParam())) << GetParam(); }

// Refused: missing or extra parts, a "v" prefix, surrounding spaces, leading zeros in numbers or
// numeric identifiers, and empty identifiers or metadata. Also refused are a character outside
// letters, digits and hyphen, a major above the 64-bit maximum, and a second '+'.
INSTANTIATE_TEST_SUITE_P(Table, NotAVersion,
                         ::testing::Values("", "1", "1.5", "1.5.0.1", "v1.5.0", " 1.5.0", "1.5.0 ", "01.5.0", "1.05.0",
                                           "1.5.00", "1.5.0-", "1.5.0-rc..1", "1.5.0-rc.01", "1.5.0+", "1.5.0-r$c",
                                           "1..0", "-1.5.0", "1.5.x", "18446744073709551616.0.0", "1.5.0+a+b"),
                         [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(Version, ReadsItsParts) {
  // The build text stays one string with its dots, while the pre-release is split at dots into
  // separate identifiers.
  const auto v = parse_semver("12.0.3-rc.1+sha.5114f85");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 12u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "sha.5114f85");
}

}  // namespace
}  // namespace orvantide
