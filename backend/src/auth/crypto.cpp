/*
 * Wraps libsodium for the sign-in code: random tokens and hex strings, SHA-256 digests in raw and
 * base64 form, and Argon2id password hashes and their checks. Every function other than init calls
 * into libsodium, so init must have succeeded first. Failures surface as std::runtime_error, and
 * verify_password returns false.
 */
#include "auth/crypto.hpp"

#include <sodium.h>

#include <stdexcept>

namespace orv::crypto {

void init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string random_token() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // ENCODED_LEN includes the terminating NUL, so 32 bytes give 43 characters plus one. That 43 is
  // the exact length looks_like_token demands.
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The raw random bytes are wiped from the stack once encoded, so only the text form leaves the
  // function.
  sodium_memzero(raw, sizeof raw);
  return out;
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), bytes);
  // bin2hex writes two characters per byte plus a NUL. pop_back drops the NUL byte so the string
  // holds exactly bytes * 2 characters, e.g. 16 bytes give 32.
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char *>(raw.data()), bytes);
  out.pop_back();
  return out;
}

db::Blob sha256(std::string_view text) {
  db::Blob b;
  b.bytes.resize(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(b.bytes.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size());
  return b;
}

std::string sha256_base64(std::string_view text) {
  const db::Blob digest = sha256(text);
  char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(out, sizeof out, digest.bytes.data(), digest.bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  return out;
}

bool looks_like_token(std::string_view t) {
  if (t.size() != 43) return false;
  for (char c : t) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string hash_password(std::string_view password, PwhashStrength strength) {
  char out[crypto_pwhash_STRBYTES];
  // Any strength other than Interactive falls to libsodium's minimum limits.
  const unsigned long long ops = strength == PwhashStrength::Interactive
                                     ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                     : crypto_pwhash_OPSLIMIT_MIN;
  const size_t mem = strength == PwhashStrength::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                                             : crypto_pwhash_MEMLIMIT_MIN;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  // The result carries algorithm, parameters and salt with the hash, so verify_password needs no
  // stored settings.
  return out;
}

bool verify_password(std::string_view hash, std::string_view password) {
  const std::string h(hash); // must be NUL-terminated
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

} // namespace orv::crypto
