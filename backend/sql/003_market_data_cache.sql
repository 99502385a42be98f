-- What outside market-data providers answered, kept with the time it was fetched, so that a
-- restart serves the last known data without a network and stale data can be marked as such.
-- Only whole answers that passed every check are written, each in one transaction.
CREATE TABLE provider_items (
  symbol     TEXT    NOT NULL, -- upper case; '' for market-wide items (general news)
  kind       TEXT    NOT NULL, -- quote, daily, intraday5, intraday15, profile, metrics, news, general_news, unknown
  provider   TEXT    NOT NULL, -- the source's name, as records carry it
  fetched_at INTEGER NOT NULL, -- ms since the epoch
  body       TEXT    NOT NULL, -- the item as JSON in this backend's own form ('[]' for daily: see provider_daily)
  PRIMARY KEY (symbol, kind)
) WITHOUT ROWID;

-- The daily bars of the provider named in provider_items (kind 'daily').
CREATE TABLE provider_daily (
  symbol TEXT    NOT NULL,
  day    INTEGER NOT NULL, -- days since 1970-01-01
  open   REAL    NOT NULL,
  high   REAL    NOT NULL,
  low    REAL    NOT NULL,
  close  REAL    NOT NULL,
  volume REAL    NOT NULL,
  PRIMARY KEY (symbol, day)
) WITHOUT ROWID;
