#!/usr/bin/env bash
# The workspace in Chromium against the reference backend: keystroke to repaint on a full sheet of
# chained formulas, the export of a full sheet, and the assistant's answer time per request.
# Figures only; nothing here passes or fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${ORVANTIDE_BACKEND_BIN:-${BUILD_DIR:-build}/backend/orvantide-backend}
[ -x "$BIN" ] || { echo "$BIN is missing: run make first"; exit 1; }
case "$BIN" in /*) ;; *) BIN="$PWD/$BIN" ;; esac
[ -f client/dist/index.html ] || { echo "client/dist is missing: run make first"; exit 1; }
[ -x /usr/bin/chromium ] || { echo "/usr/bin/chromium is missing (scripts/install-deps installs it)"; exit 1; }
ORVANTIDE_BACKEND_BIN="$BIN" node client/e2e/workspace-figures.mjs
