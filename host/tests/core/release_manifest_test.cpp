/*
 * Tests parse_release_manifest, which reads an update manifest's JSON, picks the package entry for
 * one target, and refuses anything unusable with a message naming the cause. It also tests
 * manifest_url, which builds the manifest address from the endpoint, and target_arch, which maps
 * architecture aliases to one name.
 */
#include "core/release_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvantide {
namespace {

// One well-formed platform entry, written as a JSON member to splice into the "platforms" object.
const std::string kEntry = R"("linux-x86_64": {"url": "https://releases.example.com/orvantide-1.5.0", "signature": "c2ln"})";

// version is spliced in as raw JSON, so callers pass a quoted string or, to test a wrong type, a
// bare number.
std::string manifest(const std::string& platforms, const std::string& version = R"("1.5.0")") {
  return R"({"version": )" + version + R"(, "pub_date": "2025-03-01T10:00:00Z", "notes": "Faster charts", "platforms": {)" +
         platforms + "}}";
}

TEST(ReleaseManifest, ReadsTheOfferForTheTarget) {
  // Two platforms are present and only the linux-x86_64 entry may be chosen; true says the release
  // endpoint is https.
  const auto offer = parse_release_manifest(manifest(kEntry + R"(, "windows-x86_64": {"url": "https://x/w", "signature": "w"})"),
                                            "linux-x86_64", true);
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer.value().version, "1.5.0");
  // The manifest's pub_date is returned as date.
  EXPECT_EQ(offer.value().date, "2025-03-01T10:00:00Z");
  EXPECT_EQ(offer.value().notes, "Faster charts");
  EXPECT_EQ(offer.value().url, "https://releases.example.com/orvantide-1.5.0");
  EXPECT_EQ(offer.value().signature, "c2ln");
}

TEST(ReleaseManifest, NotesAndDateMayBeAbsent) {
  // With no pub_date or notes both come back empty rather than as an error.
  const auto offer = parse_release_manifest(R"({"version": "1.5.0", "platforms": {)" + kEntry + "}}", "linux-x86_64", true);
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer.value().notes, "");
  EXPECT_EQ(offer.value().date, "");
}

// One refused input: the body, whether the endpoint is https, and the exact error expected.
struct Refusal {
  std::string body;
  bool https_only;
  std::string error;
};

class ManifestRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ManifestRefusal, SaysWhy) {
  const auto offer = parse_release_manifest(GetParam().body, "linux-x86_64", GetParam().https_only);
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), GetParam().error);
}

// Unparseable text, including empty text, is "not JSON", while valid non-objects are "not a JSON
// object". A numeric or blank version counts as missing, while non-semver text is quoted back. A
// missing target, missing platforms or a non-object entry all report no package. The oversized
// body is all spaces, which would otherwise be "not JSON", so the size limit is checked before
// parsing.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestRefusal,
    ::testing::Values(
        Refusal{"<html>maintenance</html>", true, "the release manifest is not JSON"},
        Refusal{"", true, "the release manifest is not JSON"},
        Refusal{"null", true, "the release manifest is not a JSON object"},
        Refusal{"[1,2]", true, "the release manifest is not a JSON object"},
        Refusal{manifest(kEntry, "1.5"), true, "the release manifest has no version"},
        Refusal{manifest(kEntry, R"("  ")"), true, "the release manifest has no version"},
        Refusal{manifest(kEntry, R"("1.5")"), true, "the release manifest's version \"1.5\" is not a semantic version"},
        Refusal{manifest(kEntry, R"("latest")"), true, "the release manifest's version \"latest\" is not a semantic version"},
        Refusal{R"({"version": "1.5.0", "notes": 7, "platforms": {)" + kEntry + "}}", true,
                "the release manifest's \"notes\" is not text"},
        Refusal{manifest(R"("windows-x86_64": {"url": "https://x/w", "signature": "w"})"), true,
                "the release manifest has no package for linux-x86_64"},
        Refusal{R"({"version": "1.5.0"})", true, "the release manifest has no package for linux-x86_64"},
        Refusal{manifest(R"("linux-x86_64": "https://x/p")"), true, "the release manifest has no package for linux-x86_64"},
        Refusal{manifest(R"("linux-x86_64": {"url": "https://x/p", "signature": ""})"), true,
                "the release manifest's package for linux-x86_64 has no signature"},
        Refusal{manifest(R"("linux-x86_64": {"signature": "s"})"), true,
                "the release manifest's package for linux-x86_64 has no url"},
        Refusal{manifest(R"("linux-x86_64": {"url": "http://releases.example.com/p", "signature": "s"})"), true,
                "the package address http://releases.example.com/p is not https, while the release endpoint is"},
        Refusal{manifest(R"("linux-x86_64": {"url": "file:///etc/passwd", "signature": "s"})"), false,
                "the package address file:///etc/passwd is not an http or https address"},
        Refusal{std::string(kMaxManifestBytes + 1, ' '), true, "the release manifest is too large"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// The same http package address is allowed when the endpoint itself is plain http (false) and
// refused when it is https.
TEST(ReleaseManifest, PlainHttpPackagesOnlyFromAPlainHttpEndpoint) {
  const auto body = manifest(R"("linux-x86_64": {"url": "http://127.0.0.1:8787/update/p", "signature": "s"})");
  EXPECT_TRUE(parse_release_manifest(body, "linux-x86_64", false));
  EXPECT_FALSE(parse_release_manifest(body, "linux-x86_64", true));
}

TEST(ReleaseManifest, AddressOfTheManifest) {
  EXPECT_EQ(manifest_url("https://releases.example.com/update", "linux", "x86_64", "1.4.9"),
            "https://releases.example.com/update/linux/latest.json");
  EXPECT_EQ(manifest_url("https://releases.example.com/update/", "windows", "x86_64", "1.4.9"),
            "https://releases.example.com/update/windows/latest.json");
  EXPECT_EQ(manifest_url("https://r.example.com/{{arch}}/{{current_version}}", "linux", "aarch64", "1.4.9"),
            "https://r.example.com/aarch64/1.4.9/linux/latest.json");
}

// Aliases map to one name (amd64 to x86_64, x86 to i686, arm64 to aarch64); a name without an
// alias, such as riscv64, passes through unchanged.
TEST(ReleaseManifest, TargetArchitectures) {
  EXPECT_EQ(target_arch("x86_64"), "x86_64");
  EXPECT_EQ(target_arch("amd64"), "x86_64");
  EXPECT_EQ(target_arch("i686"), "i686");
  EXPECT_EQ(target_arch("x86"), "i686");
  EXPECT_EQ(target_arch("arm64"), "aarch64");
  EXPECT_EQ(target_arch("riscv64"), "riscv64");
}

}  // namespace
}  // namespace orvantide
