/*
 * Signs users in and creates accounts; either one hands back a one-time token, which is then
 * exchanged for a session token; sessions can be looked up and ended. Tokens are stored only as
 * SHA-256 hashes, so each lookup hashes the presented token first. Failed sign-ins, failed
 * exchanges and new accounts are counted per key in two rate limiters. A limited attempt takes its
 * place in the count before any work and, through AdmittedAttempt, gives it back unless it ends as
 * a counted failure. Password hashing and verifying pass through a semaphore that bounds how many
 * run at once.
 */
#include "auth/auth.hpp"

#include "http/errors.hpp"
#include "util/csv.hpp"
#include "util/log.hpp"

#include <vector>

namespace orv {

namespace {
// Passwords are length-checked against these bounds before any hashing.
constexpr size_t kMaxPassword = 1024;
constexpr size_t kMinPassword = 8;

// An attempt admitted against a limiter's counts (see RateLimiter::record_within). It keeps its
// place only when it is kept as a failure; an attempt that succeeds or ends for the server's own
// reasons gives its place back.
class AdmittedAttempt {
public:
  AdmittedAttempt(RateLimiter &limiter, std::vector<std::string> keys) : limiter_(limiter), keys_(std::move(keys)) {}
  AdmittedAttempt(const AdmittedAttempt &) = delete;
  AdmittedAttempt &operator=(const AdmittedAttempt &) = delete;
  // The destructor runs on every exit, exceptions included, so a database error after admission
  // still returns the place for each key.
  ~AdmittedAttempt() {
    if (!kept_)
      for (const auto &k : keys_) limiter_.forget_one(k);
  }
  void keep() { kept_ = true; }

private:
  RateLimiter &limiter_;
  std::vector<std::string> keys_;
  bool kept_ = false;
};

struct HashSlot {
  // The constructor blocks until the semaphore has a slot, and the destructor releases it even
  // when hashing throws.
  explicit HashSlot(std::counting_semaphore<2> &s) : sem(s) { sem.acquire(); }
  ~HashSlot() { sem.release(); }
  std::counting_semaphore<2> &sem;
};
} // namespace

AuthService::AuthService(db::Pool &pool, const Clock &clock, AuthOptions options)
    : pool_(pool), clock_(clock), options_(options), failures_(clock, options.limit_window_ms),
      creations_(clock, options.limit_window_ms) {}

// Only ASCII letters, digits, '_', '-' and '.' are allowed; the length is counted in bytes.
bool AuthService::valid_username(std::string_view name) {
  if (name.size() < 3 || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Only the hash is stored, and the raw token leaves once through the return value, which is always
// engaged here.
std::optional<std::string> AuthService::issue_one_time_token(db::Connection &c, int64_t user_id) {
  const std::string token = crypto::random_token();
  const int64_t now = clock_.now_ms();
  c.prepare("INSERT INTO one_time_tokens(token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)")
      .bind_all(crypto::sha256(token), user_id, now, now + options_.one_time_token_ttl_ms)
      .run();
  return token;
}

// Runs inside the sign-in and account transactions. The cutoff is in milliseconds, and the LL
// suffix keeps the product in 64 bits.
void AuthService::sweep(db::Connection &c) {
  const int64_t now = clock_.now_ms();
  // Used or expired one-time tokens are kept for a day (so that reuse is told apart from
  // nonsense in the log), expired sessions are dropped.
  c.prepare("DELETE FROM one_time_tokens WHERE expires_at < ?").bind(1, now - 24 * 3600 * 1000LL).run();
  c.prepare("DELETE FROM sessions WHERE expires_at < ?").bind(1, now).run();
}

LoginResult AuthService::login(const std::string &username_in, const std::string &password,
                               bool create, const std::string &address) {
  LoginResult r;
  const std::string username = trim(username_in);
  if (!valid_username(username)) {
    r.message = "Choose a user name of 3 to 32 letters, digits, dots, dashes or underscores.";
    return r;
  }
  // On sign-in, a password outside the bounds counts a failure against the address only and gets
  // the same message as a wrong password.
  if (password.size() < kMinPassword || password.size() > kMaxPassword) {
    r.message = create ? "Choose a password of at least 8 characters."
                       : "Wrong user name or password.";
    r.outcome = create ? LoginOutcome::InvalidInput : LoginOutcome::WrongCredentials;
    if (!create) failures_.record("addr:" + address);
    return r;
  }
  // The user key is lower-cased, so "Alice" and "alice" share one count, as they share one row
  // under COLLATE NOCASE.
  const std::string user_key = "user:" + to_lower(username);
  const std::string addr_key = "addr:" + address;
  auto too_many_attempts = [&] {
    r.outcome = LoginOutcome::RateLimited;
    r.retry_after_ms = std::max(failures_.retry_after_ms(addr_key), failures_.retry_after_ms(user_key));
    r.message = "Too many attempts. Please wait a few minutes and try again.";
    return r;
  };
  // Account creation only reads the address's failure count without adding to it, so an address
  // blocked from signing in is blocked from creating accounts too.
  if (create && failures_.count(addr_key) >= options_.failures_per_address) return too_many_attempts();
  // A sign-in counts as a failure from the moment it is admitted until its password is found right:
  // sign-ins that run at the same time cannot all slip under the limit together.
  if (!create && !failures_.record_within({{addr_key, options_.failures_per_address},
                                           {user_key, options_.failures_per_user}}))
    return too_many_attempts();
  // A refused creation returns before any AdmittedAttempt exists.
  if (create && !creations_.record_within({{addr_key, options_.accounts_per_address}})) {
    r.outcome = LoginOutcome::RateLimited;
    r.retry_after_ms = creations_.retry_after_ms(addr_key);
    r.message = "Too many new accounts from this address. Please try again later.";
    return r;
  }

  auto name_taken = [&](db::Connection &c) {
    auto exists = c.prepare("SELECT 1 FROM users WHERE username = ? COLLATE NOCASE");
    exists.bind(1, username);
    return exists.step();
  };
  if (create) {
    // The attempt is made right after admission, so every later return (name taken, an exception)
    // gives the place back; only a committed account keeps it.
    AdmittedAttempt creation(creations_, {addr_key});
    {
      auto conn = pool_.acquire();
      // The name is checked before hashing so a taken name costs no hash; it is checked again
      // inside the transaction, since another account may appear meanwhile.
      if (name_taken(*conn)) {
        r.outcome = LoginOutcome::UsernameTaken;
        r.message = "That user name is taken. Choose another, or sign in.";
        return r;
      }
    }
    std::string hash;
    {
      HashSlot slot(hashing_);
      hash = crypto::hash_password(password, options_.pwhash);
    }
    auto conn = pool_.acquire();
    db::Transaction tx(*conn);
    if (name_taken(*conn)) { // taken while this password was being hashed
      r.outcome = LoginOutcome::UsernameTaken;
      r.message = "That user name is taken. Choose another, or sign in.";
      return r;
    }
    conn->prepare("INSERT INTO users(username, password_hash, created_at) VALUES (?, ?, ?)")
        .bind_all(username, hash, clock_.now_ms())
        .run();
    const int64_t id = conn->last_insert_rowid();
    r.one_time_token = *issue_one_time_token(*conn, id);
    sweep(*conn);
    tx.commit();
    creation.keep();
    r.outcome = LoginOutcome::Ok;
    Log::info("account.created", {{"user", id}});
    return r;
  }

  AdmittedAttempt attempt(failures_, {addr_key, user_key});
  int64_t user_id = 0;
  std::string stored_hash;
  {
    auto conn = pool_.acquire();
    auto q = conn->prepare("SELECT id, password_hash FROM users WHERE username = ? COLLATE NOCASE");
    q.bind(1, username);
    if (q.step()) {
      user_id = q.get_int(0);
      stored_hash = q.get_text(1);
    }
  }
  bool ok = false;
  // An unknown user name leaves ok false without verifying any hash.
  if (user_id != 0) {
    HashSlot slot(hashing_);
    ok = crypto::verify_password(stored_hash, password);
  }
  if (!ok) {
    // Only a wrong user name or password keeps the attempt as a failure.
    attempt.keep();
    r.outcome = LoginOutcome::WrongCredentials;
    r.message = "Wrong user name or password.";
    Log::info("signin.failed", {{"address", address}});
    return r;
  }
  auto conn = pool_.acquire();
  db::Transaction tx(*conn);
  r.one_time_token = *issue_one_time_token(*conn, user_id);
  sweep(*conn);
  tx.commit();
  failures_.clear(user_key);
  r.outcome = LoginOutcome::Ok;
  Log::info("signin.ok", {{"user", user_id}});
  return r;
}

Session AuthService::exchange(const std::string &token, const std::string &address) {
  const std::string addr_key = "exchange:" + address;
  // Counted as failed until it succeeds, so that exchanges running together share the limit.
  if (!failures_.record_within({{addr_key, options_.exchange_failures_per_address}})) {
    const int64_t wait = failures_.retry_after_ms(addr_key);
    // Milliseconds become whole seconds, rounded up: 1500 ms gives 2.
    throw too_many_requests("Too many failed token exchanges. Try again later.", (wait + 999) / 1000);
  }
  AdmittedAttempt attempt(failures_, {addr_key});
  auto fail = [&]() -> ApiError {
    attempt.keep();
    return unauthorized("The one-time token is unknown, already used or expired.");
  };
  // A malformed token is counted as a failure without touching the database.
  if (!crypto::looks_like_token(token)) throw fail();

  auto conn = pool_.acquire();
  db::Transaction tx(*conn);
  const int64_t now = clock_.now_ms();
  const auto hash = crypto::sha256(token);
  // Mark used and read the owner in one statement: of two concurrent exchanges only one wins.
  auto use = conn->prepare(
      "UPDATE one_time_tokens SET used_at = ? "
      "WHERE token_hash = ? AND used_at IS NULL AND expires_at > ? RETURNING user_id");
  use.bind_all(now, hash, now);
  // No returned row means the token is unknown, already used or expired, and the failure is kept.
  if (!use.step()) throw fail();
  const int64_t user_id = use.get_int(0);
  use.run();

  Session s;
  s.token = crypto::random_token();
  // The session lasts session_ttl_ms from the moment of exchange.
  s.expires_at = now + options_.session_ttl_ms;
  conn->prepare("INSERT INTO sessions(token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)")
      .bind_all(crypto::sha256(s.token), user_id, now, s.expires_at)
      .run();
  auto who = conn->prepare("SELECT username FROM users WHERE id = ?");
  who.bind(1, user_id);
  if (!who.step()) throw fail();
  s.user = User{user_id, who.get_text(0)};
  tx.commit();
  Log::info("session.created", {{"user", user_id}});
  return s;
}

// A session past expires_at is not returned, even before sweep has deleted it.
std::optional<Session> AuthService::session(const std::string &token) {
  if (!crypto::looks_like_token(token)) return std::nullopt;
  auto conn = pool_.acquire();
  auto q = conn->prepare(
      "SELECT s.user_id, u.username, s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ? AND s.expires_at > ?");
  q.bind_all(crypto::sha256(token), clock_.now_ms());
  if (!q.step()) return std::nullopt;
  Session s;
  s.user = User{q.get_int(0), q.get_text(1)};
  s.expires_at = q.get_int(2);
  return s;
}

void AuthService::signout(const std::string &token) {
  // Malformed tokens are ignored; an unknown hash deletes no row.
  if (!crypto::looks_like_token(token)) return;
  auto conn = pool_.acquire();
  conn->prepare("DELETE FROM sessions WHERE token_hash = ?").bind(1, crypto::sha256(token)).run();
}

} // namespace orv
