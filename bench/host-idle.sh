#!/usr/bin/env bash
# The signed-in host window at rest against the reference backend: CPU time per second of the host
# and its web processes on a few pages, the ticker scrolling. Figures only; nothing here passes or
# fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
BIN=${ORVANTIDE_BACKEND_BIN:-$BUILD_DIR/backend/orvantide-backend}
HOST=${ORVANTIDE_HOST_BINARY:-$BUILD_DIR/host/orvantide}
[ -x "$BIN" ] || { echo "$BIN is missing: run make first"; exit 1; }
[ -x "$HOST" ] && [ -x /usr/bin/WebKitWebDriver ] || { echo "the host or WebKitWebDriver is missing: no figures"; exit 1; }
# The session bus and its accessibility helpers chatter on both streams; keep only the figures.
ORVANTIDE_BACKEND_BINARY="$BIN" ORVANTIDE_HOST_BINARY="$HOST" \
  host/tests/window/with-display.sh -s "-screen 0 1400x1100x24" dbus-run-session -- \
  node host/tests/window/idle-figures.mjs 2>&1 | grep -v -E "dbus-daemon|SpiRegistry"
