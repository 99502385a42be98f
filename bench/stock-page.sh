#!/usr/bin/env bash
# The stock page's price chart and share snapshot, in Chromium and in the real host window, against
# the reference backend: first draw at "1M" and at "MAX", a range switch, and the snapshot from the
# press to the picture on the clipboard. Figures only; nothing here passes or fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/window.sh
[ -f client/dist/index.html ] || { echo "client/dist is missing: run make first"; exit 1; }

if [ -x /usr/bin/chromium ]; then
  ORVANTIDE_BACKEND_BIN="$BIN" node client/e2e/stock-chart-figures.mjs
else
  echo "/usr/bin/chromium is missing (scripts/install-deps installs it): no Chromium figures"
fi

if window_available; then
  window_figures host/tests/window/stockpage-figures.mjs
else
  echo "the host or WebKitWebDriver is missing: no host window figures"
fi
