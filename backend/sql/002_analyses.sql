-- Analyses made from the market data and kept for lookups: the predictor's signal per symbol and
-- horizon ("signal", variant "short", "medium" or "long") and the news sentiment per symbol and
-- window ("news", variant "24h" or "7d"). The same for every user: they depend only on the market.
CREATE TABLE analyses (
  kind       TEXT    NOT NULL CHECK (kind IN ('signal', 'news')),
  symbol     TEXT    NOT NULL,
  variant    TEXT    NOT NULL,
  body       TEXT    NOT NULL, -- the analysis as JSON
  created_at INTEGER NOT NULL, -- milliseconds since the epoch
  PRIMARY KEY (kind, symbol, variant)
) WITHOUT ROWID;
