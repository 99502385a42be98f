/*
 * Checks minisign keys and signatures made by the real minisign program through MinisignKit. The
 * prehashed form is accepted as text or base64. The legacy form, another key, changed data and a
 * changed trusted comment are each refused with a specific message. Streaming verification and
 * malformed keys and signatures are also covered.
 */
#include "core/minisign.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "minisign_kit.hpp"

namespace orvantide {
namespace {

using testing::base64;
using testing::MinisignKit;

// Views the string's characters as bytes without copying, so the span is usable only while the
// string is alive and unchanged.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One kit for the suite: key generation and signing by minisign, made once.
class Minisign : public ::testing::Test {
 protected:
  // Key generation and signing run the external minisign program, so they happen once for the
  // whole suite. The same data is signed three ways: prehashed with the release key, in the legacy
  // form with that key, and prehashed with the other key.
  static void SetUpTestSuite() {
    kit = new MinisignKit;
    release_pub = kit->make_key("release");
    other_pub = kit->make_key("other");
    data = std::string(300000, 'x') + "the package";
    prehashed = kit->sign("release", data, "version:1.5.0 file:orvantide");
    legacy = kit->sign("release", data, "version:1.5.0 file:orvantide", /*legacy=*/true);
    by_other = kit->sign("other", data, "version:1.5.0 file:orvantide");
  }
  // Frees the kit, and with it its temporary folder, after the last test.
  static void TearDownTestSuite() { delete kit; }

  // Follows the full path a caller takes: parse the key, parse the signature, then verify. The
  // "key: " and "signature: " prefixes show which parse failed, and a verification error is
  // returned unchanged.
  static Result<Done> verify(const std::string& pub, const std::string& sig, const std::string& payload) {
    auto key = parse_minisign_public_key(pub);
    if (!key) return make_error("key: " + key.error());
    auto signature = parse_minisign_signature(sig);
    if (!signature) return make_error("signature: " + signature.error());
    return minisign_verify(key.value(), signature.value(), bytes(payload));
  }

  static inline MinisignKit* kit = nullptr;
  static inline std::string release_pub, other_pub, data, prehashed, legacy, by_other;
};

TEST_F(Minisign, AcceptsThePrehashedFormInEveryWayTheKeyAndSignatureAreWritten) {
  // The key is tried as the whole .pub file text, as that text in base64, and as only the part
  // after the first newline, that is, the bare key line.
  for (const auto& pub : {release_pub, base64(release_pub), release_pub.substr(release_pub.find('\n') + 1)}) {
    for (const auto& sig : {prehashed, base64(prehashed)}) {
      const auto verified = verify(pub, sig, data);
      EXPECT_TRUE(verified) << verified.error();
    }
  }
  EXPECT_EQ(base64(release_pub).size(), 152u);  // the form of the build setting
  // The trusted comment must come back exactly as it was passed to minisign.
  EXPECT_EQ(parse_minisign_signature(prehashed).value().trusted_comment, "version:1.5.0 file:orvantide");
}

TEST_F(Minisign, ReadsTheKeyIdAsMinisignPrintsIt) {
  const auto key = parse_minisign_public_key(release_pub);
  ASSERT_TRUE(key);
  // "untrusted comment: minisign public key <ID>"
  EXPECT_EQ(release_pub.substr(std::string("untrusted comment: minisign public key ").size(), 16), key_id_hex(key.value().id));
}

TEST_F(Minisign, RefusesTheLegacyForm) {
  // minisign's own signature over the data is valid; the form is what is refused.
  const auto verified = verify(release_pub, legacy, data);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the signature uses minisign's legacy unhashed form (\"Ed\"), which is not accepted");
}

TEST_F(Minisign, RefusesAnotherKey) {
  const auto verified = verify(release_pub, by_other, data);
  ASSERT_FALSE(verified);
  // Only a substring is checked because the full message goes on to name the key ids.
  EXPECT_NE(verified.error().find("the package was signed with another key"), std::string::npos) << verified.error();
}

TEST_F(Minisign, RefusesChangedData) {
  // Flips the lowest bit of the first, middle and last byte, so a change anywhere in the payload
  // must be caught.
  for (const std::size_t at : {std::size_t{0}, data.size() / 2, data.size() - 1}) {
    std::string altered = data;
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    const auto verified = verify(release_pub, prehashed, altered);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "the package's signature does not match its contents");
  }
  EXPECT_FALSE(verify(release_pub, prehashed, data.substr(0, data.size() - 1)));  // truncated
  EXPECT_FALSE(verify(release_pub, prehashed, data + "\n"));                      // lengthened
}

TEST_F(Minisign, RefusesAChangedTrustedComment) {
  std::string changed = prehashed;
  const auto at = changed.find("version:1.5.0");
  // Both version strings are 13 characters, so the file keeps its layout and only the comment's
  // content changes.
  changed.replace(at, 13, "version:9.9.9");
  const auto verified = verify(release_pub, changed, data);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the signature's trusted comment is not covered by its global signature");
}

TEST_F(Minisign, ChecksDataGivenInPieces) {
  auto verifier = MinisignVerifier::start(parse_minisign_public_key(release_pub).value(),
                                          parse_minisign_signature(prehashed).value());
  ASSERT_TRUE(verifier);
  // The 300011-byte data splits into 73 pieces of 4093 bytes and a final 1222-byte piece, a size
  // that lines up with no power-of-two boundary; substr clamps the last piece.
  for (std::size_t at = 0; at < data.size(); at += 4093) verifier.value().update(bytes(data.substr(at, 4093)));
  EXPECT_TRUE(verifier.value().finish());
}

class MalformedSignature : public ::testing::TestWithParam<std::string> {};

TEST_P(MalformedSignature, IsRefusedWhenRead) { EXPECT_FALSE(parse_minisign_signature(GetParam())); }

// Rows are empty text, a lone base64 word, only an untrusted comment, a signature line that is not
// base64, one of the wrong length, and a file whose third line lacks the "trusted comment:"
// prefix. Cases are numbered because these texts are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedSignature,
    ::testing::Values("", "c2lnbmF0dXJl", "untrusted comment: x\n",
                      "untrusted comment: x\nnot base64!\ntrusted comment: t\nAAAA\n",
                      // a signature line of the wrong length
                      "untrusted comment: x\nRUQNjpsXDnbJOw==\ntrusted comment: t\n" + std::string(88, 'A') + "\n",
                      // no trusted comment line
                      "untrusted comment: x\n" + std::string(100, 'A') + "\ncomment: t\n" + std::string(88, 'A') + "\n"),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// Refused: empty text, a fragment too short to be a key, a comment with no key line, and base64 of
// a file whose key line is far too short.
TEST(MinisignKey, RefusesWhatIsNotAKey) {
  EXPECT_FALSE(parse_minisign_public_key(""));
  EXPECT_FALSE(parse_minisign_public_key("RWQ"));
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: minisign public key\n"));
  EXPECT_FALSE(parse_minisign_public_key(base64("untrusted comment: x\nAAAA\n")));
}

}  // namespace
}  // namespace orvantide
