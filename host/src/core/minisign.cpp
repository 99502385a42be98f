/*
 * Parses minisign public keys and signature files and verifies data against them with libsodium.
 * The parsers accept plain or base64-wrapped text through file_text and return fixed-size byte
 * arrays. MinisignVerifier::start rejects the legacy form, a key id mismatch or a bad global
 * signature before any data is read. update feeds chunks into a BLAKE2b-512 hash, and finish
 * checks the Ed25519 signature over that digest. minisign_verify runs the whole sequence on one
 * buffer.
 */
#include "core/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace orvantide {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The signature parser refuses input above twice this limit, which leaves room for the text to be
// given in base64.
constexpr std::size_t kMaxSignatureText = 4096;

bool sodium_ready() {
  // The static local runs sodium_init once, even across threads; libsodium returns 1 when already
  // initialised, so any non-negative result counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Every 4 base64 characters give at most 3 bytes, plus slack: a 56-character key line gets 45
  // bytes and decodes to 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding must consume the whole text; a stray character stops the decoder early, leaves `end`
  // short and is refused.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Lines without their "\r\n" or "\n" ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// A file's text given as it is or in base64: the base64 form is recognised by decoding to a text
// that starts with the untrusted comment.
std::string file_text(std::string_view given) {
  given = trim(given);
  // A text that decodes as base64 but does not start with the untrusted comment, such as a bare
  // key line, is returned unchanged so the caller can decode it itself.
  if (given.starts_with(kUntrustedPrefix)) return std::string(given);
  if (auto decoded = base64_decode(given)) {
    std::string text(decoded->begin(), decoded->end());
    if (text.starts_with(kUntrustedPrefix)) return text;
  }
  return std::string(given);
}

}  // namespace

std::string key_id_hex(const MinisignKeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // minisign prints the id as a little-endian number.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 0xF];
  }
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  if (!sodium_ready()) return make_error("the signature library could not start");
  const std::string whole = file_text(text);
  std::string_view key_line = trim(whole);
  // With a full key file the key sits on the second line; a bare key line skips this step and is
  // decoded as it is.
  if (key_line.starts_with(kUntrustedPrefix)) {
    const auto lines = lines_of(key_line);
    if (lines.size() < 2) return make_error("the public key has no key line");
    key_line = trim(lines[1]);
  }
  const auto bytes = base64_decode(key_line);
  // 42 bytes are the two algorithm letters, the 8-byte key id at offset 2 and the 32-byte Ed25519
  // key at offset 10.
  if (!bytes || bytes->size() != 42) return make_error("the public key is not a minisign public key");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return make_error("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, key.id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  if (!sodium_ready()) return make_error("the signature library could not start");
  if (text.size() > kMaxSignatureText * 2) return make_error("the signature is too long");
  const std::string whole = file_text(text);
  const auto lines = lines_of(whole);
  // Four lines are required: the untrusted comment, the signature, the trusted comment and the
  // global signature. Text after a fourth line is ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix)) {
    return make_error("the signature is not a minisign signature");
  }
  const auto sig = base64_decode(trim(lines[1]));
  // 74 bytes are the 2 algorithm letters, the 8-byte key id at offset 2 and the 64-byte signature
  // at offset 10.
  if (!sig || sig->size() != 74) return make_error("the signature is not a minisign signature");
  // The trusted comment line is not trimmed, so it must begin exactly with "trusted comment: ",
  // including the space.
  if (!lines[2].starts_with(kTrustedPrefix)) return make_error("the signature has no trusted comment");
  const auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return make_error("the signature's global signature is malformed");

  MinisignSignature out;
  const char a = static_cast<char>((*sig)[0]), b = static_cast<char>((*sig)[1]);
  // "ED" marks a signature over the BLAKE2b-512 hash of the data and "Ed" one over the data
  // itself. start refuses the second, but parsing still accepts it so the refusal can name the
  // reason.
  if (a == 'E' && b == 'D') {
    out.prehashed = true;
  } else if (a == 'E' && b == 'd') {
    out.prehashed = false;
  } else {
    return make_error("the signature uses an unknown algorithm");
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, out.key_id.size());
  std::memcpy(out.signature.data(), sig->data() + 10, out.signature.size());
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(out.global_signature.data(), global->data(), out.global_signature.size());
  return out;
}

// The libsodium hash state is kept behind a pointer so the header need not include sodium.h and a
// moved verifier keeps its state.
struct MinisignVerifier::HashState {
  crypto_generichash_state state;
};

MinisignVerifier::MinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature)
    : key_(key), signature_(signature), hash_(std::make_unique<HashState>()) {
  // crypto_generichash_BYTES_MAX is 64, giving the BLAKE2b-512 digest that the "ED" form signs.
  crypto_generichash_init(&hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// The moves and the destructor are defaulted here, where HashState is complete; unique_ptr cannot
// delete an incomplete type.
MinisignVerifier::MinisignVerifier(MinisignVerifier&&) noexcept = default;
MinisignVerifier& MinisignVerifier::operator=(MinisignVerifier&&) noexcept = default;
MinisignVerifier::~MinisignVerifier() = default;

Result<MinisignVerifier> MinisignVerifier::start(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (!sodium_ready()) return make_error("the signature library could not start");
  if (!signature.prehashed) {
    return make_error("the signature uses minisign's legacy unhashed form (\"Ed\"), which is not accepted");
  }
  if (signature.key_id != key.id) {
    return make_error("the package was signed with another key (key id " + key_id_hex(signature.key_id) +
                      ", expected " + key_id_hex(key.id) + ")");
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment's text, so
  // neither can be swapped without detection.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return make_error("the signature's trusted comment is not covered by its global signature");
  }
  return MinisignVerifier(key, signature);
}

void MinisignVerifier::update(std::span<const std::uint8_t> data) {
  crypto_generichash_update(&hash_->state, data.data(), data.size());
}

Result<Done> MinisignVerifier::finish() {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&hash_->state, digest.data(), digest.size());
  // The signature is checked against the 64-byte digest rather than the data, which is why chunks
  // can be fed through update without keeping them.
  if (crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data()) != 0) {
    return make_error("the package's signature does not match its contents");
  }
  return Done{};
}

Result<Done> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
  auto verifier = MinisignVerifier::start(key, signature);
  // The error text is carried into a Result<Done>, because Result<MinisignVerifier> does not
  // convert to it.
  if (!verifier) return make_error(verifier.error());
  verifier.value().update(data);
  return verifier.value().finish();
}

}  // namespace orvantide
