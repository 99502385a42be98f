-- Accounts, sign-in codes and sessions. Secrets are never stored: one-time tokens and session
-- tokens are kept as SHA-256 hashes, passwords as Argon2id hash strings.
CREATE TABLE users (
  id            INTEGER PRIMARY KEY,
  username      TEXT    NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT    NOT NULL,
  created_at    INTEGER NOT NULL
);

CREATE TABLE one_time_tokens (
  token_hash BLOB    PRIMARY KEY,
  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at    INTEGER
);
CREATE INDEX one_time_tokens_expiry ON one_time_tokens(expires_at);

CREATE TABLE sessions (
  token_hash BLOB    PRIMARY KEY,
  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE INDEX sessions_expiry ON sessions(expires_at);

-- Trade calls. Times are milliseconds since the Unix epoch; prices are US dollars.
CREATE TABLE calls (
  id            TEXT    PRIMARY KEY,
  user_id       INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  symbol        TEXT    NOT NULL,
  call_type     TEXT    NOT NULL CHECK (call_type IN ('BUY', 'SELL', 'HOLD')),
  entry_price   REAL    NOT NULL,
  target_price  REAL    NOT NULL,
  stop_loss     REAL    NOT NULL,
  time_horizon  TEXT    NOT NULL CHECK (time_horizon IN ('SHORT', 'MEDIUM', 'LONG')),
  reasoning     TEXT    NOT NULL DEFAULT '',
  quantity      REAL    NOT NULL DEFAULT 1,
  portfolio_id  TEXT    NOT NULL DEFAULT 'default-portfolio',
  visibility    TEXT    NOT NULL DEFAULT 'public' CHECK (visibility IN ('public', 'private')),
  status        TEXT    NOT NULL DEFAULT 'ACTIVE'
                        CHECK (status IN ('ACTIVE', 'MANUAL_CLOSE', 'CLOSED', 'EXPIRED')),
  outcome       TEXT,
  exit_price    REAL,
  created_at    INTEGER NOT NULL,
  closed_at     INTEGER
);
CREATE INDEX calls_user ON calls(user_id, created_at DESC);
CREATE INDEX calls_feed ON calls(visibility, created_at DESC);
CREATE INDEX calls_active ON calls(status) WHERE status = 'ACTIVE';

-- One workspace document per user, stored whole as JSON text.
CREATE TABLE workspaces (
  user_id    INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  document   TEXT    NOT NULL,
  updated_at INTEGER NOT NULL
);

-- Daily candles imported from CSV files; they take precedence over the simulated market.
CREATE TABLE imported_candles (
  symbol TEXT    NOT NULL,
  day    INTEGER NOT NULL, -- days since 1970-01-01
  open   REAL    NOT NULL,
  high   REAL    NOT NULL,
  low    REAL    NOT NULL,
  close  REAL    NOT NULL,
  volume REAL    NOT NULL,
  PRIMARY KEY (symbol, day)
) WITHOUT ROWID;

-- Every import run, so that a running server notices new imports.
CREATE TABLE candle_imports (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  symbol      TEXT    NOT NULL,
  rows        INTEGER NOT NULL,
  imported_at INTEGER NOT NULL
);
