// minisign signatures, checked with libsodium: the public key, the signature file and the check of
// data against them. Only the prehashed form ("ED": Ed25519 over the BLAKE2b-512 hash of the data)
// is accepted; the legacy form ("Ed": Ed25519 over the data itself) is refused. The trusted comment
// must carry a valid global signature (Ed25519 over the signature and the comment).
//
//   public key file:  "untrusted comment: ..." / base64("Ed" + key id (8) + Ed25519 key (32))
//   signature file:   "untrusted comment: ..." / base64(algorithm (2) + key id (8) + signature (64))
//                     "trusted comment: <text>" / base64(global signature (64))
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvantide {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; false for the legacy "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_hex(const MinisignKeyId& id);

// Accepts the public key file's text, that text in base64 (how the program's build setting holds
// it), or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Accepts the signature file's text or that text in base64 (how release manifests carry it).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks data against a key and a signature as it arrives, so that a large package need not be
// held in memory. `start` makes every check that needs no data: the form, the key id and the
// trusted comment's global signature.
class MinisignVerifier {
 public:
  static Result<MinisignVerifier> start(const MinisignPublicKey& key, const MinisignSignature& signature);
  MinisignVerifier(MinisignVerifier&&) noexcept;
  MinisignVerifier& operator=(MinisignVerifier&&) noexcept;
  ~MinisignVerifier();

  void update(std::span<const std::uint8_t> data);
  Result<Done> finish();

 private:
  struct HashState;
  MinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature);
  MinisignPublicKey key_;
  MinisignSignature signature_;
  std::unique_ptr<HashState> hash_;
};

// The whole check at once.
Result<Done> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

}  // namespace orvantide
