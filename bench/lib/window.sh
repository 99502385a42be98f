# Sourced by the benchmarks of the real host window, from the project's root: the built backend and
# host ($BIN, $HOST, from $BUILD_DIR or ORVANTIDE_BACKEND_BIN / ORVANTIDE_HOST_BINARY), and
# window_figures, which runs a figure script (node) in the host window under Xvfb and a session bus.
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
BIN=${ORVANTIDE_BACKEND_BIN:-$BUILD_DIR/backend/orvantide-backend}
HOST=${ORVANTIDE_HOST_BINARY:-$BUILD_DIR/host/orvantide}
[ -x "$BIN" ] || { echo "$BIN is missing: run make first"; exit 1; }

# True when the host window can be driven here (the host built, WebKitWebDriver installed).
window_available() { [ -x "$HOST" ] && [ -x /usr/bin/WebKitWebDriver ]; }

window_figures() {
  # The session bus and its accessibility helpers chatter on both streams; keep only the figures.
  ORVANTIDE_BACKEND_BINARY="$BIN" ORVANTIDE_HOST_BINARY="$HOST" \
    host/tests/window/with-display.sh -s "-screen 0 1400x1100x24" dbus-run-session -- \
    node "$1" 2>&1 | grep -v -E "dbus-daemon|SpiRegistry"
}
