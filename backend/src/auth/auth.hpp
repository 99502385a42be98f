#pragma once
// Accounts, one-time sign-in tokens and sessions.
#include "auth/crypto.hpp"
#include "auth/rate_limiter.hpp"
#include "db/db.hpp"
#include "util/clock.hpp"

#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>

namespace orv {

struct AuthOptions {
  crypto::PwhashStrength pwhash = crypto::PwhashStrength::Interactive;
  int64_t one_time_token_ttl_ms = 5 * 60 * 1000;
  int64_t session_ttl_ms = 30LL * 24 * 3600 * 1000;
  int64_t limit_window_ms = 15 * 60 * 1000;
  int failures_per_user = 5;    // failed sign-ins for one user name per window
  int failures_per_address = 20; // failed sign-ins from one address per window
  int accounts_per_address = 10; // accounts created from one address per window
  int exchange_failures_per_address = 30;
};

struct User {
  int64_t id = 0;
  std::string username;
};

enum class LoginOutcome { Ok, InvalidInput, WrongCredentials, UsernameTaken, RateLimited };

struct LoginResult {
  LoginOutcome outcome = LoginOutcome::InvalidInput;
  std::string message;        // for the page, never contains a secret
  std::string one_time_token; // only when Ok
  int64_t retry_after_ms = 0; // only when RateLimited
};

struct Session {
  std::string token; // only right after creation; never stored
  int64_t expires_at = 0;
  User user;
};

class AuthService {
public:
  AuthService(db::Pool &pool, const Clock &clock, AuthOptions options);

  static bool valid_username(std::string_view name);

  // Signs in (or, with `create`, registers and signs in) and issues a one-time token.
  LoginResult login(const std::string &username, const std::string &password, bool create,
                    const std::string &address);
  // Trades a one-time token for a new session. Raises ApiError 401 for an unknown, used or
  // expired token and 429 when the address made too many failed attempts.
  Session exchange(const std::string &one_time_token, const std::string &address);
  // The session behind a session token, when it exists and has not expired.
  std::optional<Session> session(const std::string &session_token);
  // Ends the session; unknown tokens are ignored.
  void signout(const std::string &session_token);

  const AuthOptions &options() const { return options_; }

private:
  std::optional<std::string> issue_one_time_token(db::Connection &c, int64_t user_id);
  void sweep(db::Connection &c);

  db::Pool &pool_;
  const Clock &clock_;
  AuthOptions options_;
  RateLimiter failures_;
  RateLimiter creations_;
  // Argon2id needs 64 MiB per hash: at most two at a time.
  std::counting_semaphore<2> hashing_{2};
};

} // namespace orv
