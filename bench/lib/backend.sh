# Sourced by benchmarks: starts the built backend on a free port with a fresh data folder and
# signs a user in. Sets $base (the server's URL) and $session (a session token); the server stops
# when the calling script exits.
BIN=${BUILD_DIR:-build}/backend/orvantide-backend
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/install-deps installs it)"; exit 1; }
[ -x "$BIN" ] || { echo "$BIN is missing: run make first"; exit 1; }

bench_work=$(mktemp -d)
bench_server_pid=""
bench_cleanup() {
  [ -n "$bench_server_pid" ] && kill "$bench_server_pid" 2>/dev/null && wait "$bench_server_pid" 2>/dev/null || true
  rm -rf "$bench_work"
}
trap bench_cleanup EXIT

ORVANTIDE_BACKEND_PORT=0 ORVANTIDE_BACKEND_DATA="$bench_work/data" ORVANTIDE_LOG_LEVEL=error ORVANTIDE_RATE_LIMIT=0 \
  "$BIN" >"$bench_work/out" 2>"$bench_work/err" &
bench_server_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's#.*listening on http://127.0.0.1:\([0-9]*\).*#\1#p' "$bench_work/out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the backend did not start:"; cat "$bench_work/err"; exit 1; }
base="http://127.0.0.1:$port"

location=$(curl -s -o /dev/null -w '%{redirect_url}' -X POST \
  -d 'username=bench-user&password=bench-password&create=1' "$base/api/auth/desktop/login")
one_time=${location#*token=}
session=$(curl -s -X POST -H 'Content-Type: application/json' -d "{\"token\":\"$one_time\"}" \
  "$base/api/auth/desktop/exchange" | sed -n 's/.*"sessionToken":"\([^"]*\)".*/\1/p')
[ -n "$session" ] || { echo "could not sign in"; exit 1; }
