#!/usr/bin/env bash
# The Market Hub in Chromium with 2,000 calls in the feed: time from a keystroke in the search field
# and from a change of the sort order to the updated list and to the next frame. Figures only;
# nothing here passes or fails on a number. (The filtering alone: client/screens/market/marketHub.bench.ts.)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${ORVANTIDE_BACKEND_BIN:-${BUILD_DIR:-build}/backend/orvantide-backend}
[ -x "$BIN" ] || { echo "$BIN is missing: run make first"; exit 1; }
case "$BIN" in /*) ;; *) BIN="$PWD/$BIN" ;; esac
[ -f client/dist/index.html ] || { echo "client/dist is missing: run make first"; exit 1; }
[ -x /usr/bin/chromium ] || { echo "/usr/bin/chromium is missing (scripts/install-deps installs it)"; exit 1; }
ORVANTIDE_BACKEND_BIN="$BIN" node client/e2e/market-hub-figures.mjs
