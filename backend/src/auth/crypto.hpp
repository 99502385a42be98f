#pragma once
// Random tokens, token hashes and password hashes (libsodium).
#include "db/db.hpp"

#include <string>
#include <string_view>

namespace orv::crypto {

// Call once before any other function (idempotent, thread-safe).
void init();
// 256 random bits as unpadded base64url text (43 characters).
std::string random_token();
// `bytes` random bytes as lower-case hex.
std::string random_hex(size_t bytes);
// SHA-256 of the text, the only form in which tokens are stored.
db::Blob sha256(std::string_view text);
// SHA-256 of the text in standard, padded base64 (the form of a Content-Security-Policy hash).
std::string sha256_base64(std::string_view text);
// Whether a text has the shape of a token made by random_token (cheap rejection before lookups).
bool looks_like_token(std::string_view text);

enum class PwhashStrength { Interactive, Minimum };
// Argon2id hash string (salt and parameters included).
std::string hash_password(std::string_view password, PwhashStrength strength);
bool verify_password(std::string_view hash, std::string_view password);

} // namespace orv::crypto
