#!/usr/bin/env bash
# The stock page's price chart and share snapshot, in Chromium and in the real host window, against
# the reference backend: first draw at "1M" and at "MAX", a range switch, and the snapshot from the
# press to the picture on the clipboard. Figures only; nothing here passes or fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
BIN=${ORVANTIDE_BACKEND_BIN:-$BUILD_DIR/backend/orvantide-backend}
HOST=${ORVANTIDE_HOST_BINARY:-$BUILD_DIR/host/orvantide}
[ -x "$BIN" ] || { echo "$BIN is missing: run make first"; exit 1; }
[ -f client/dist/index.html ] || { echo "client/dist is missing: run make first"; exit 1; }

if [ -x /usr/bin/chromium ]; then
  ORVANTIDE_BACKEND_BIN="$BIN" node client/e2e/stock-chart-figures.mjs
else
  echo "/usr/bin/chromium is missing (scripts/install-deps installs it): no Chromium figures"
fi

if [ -x "$HOST" ] && [ -x /usr/bin/WebKitWebDriver ]; then
  # The session bus and its accessibility helpers chatter on both streams; keep only the figures.
  ORVANTIDE_BACKEND_BINARY="$BIN" ORVANTIDE_HOST_BINARY="$HOST" \
    host/tests/window/with-display.sh -s "-screen 0 1400x1100x24" dbus-run-session -- \
    node host/tests/window/stockpage-figures.mjs 2>&1 | grep -v -E "dbus-daemon|SpiRegistry"
else
  echo "the host or WebKitWebDriver is missing: no host window figures"
fi
