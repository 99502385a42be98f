#!/usr/bin/env bash
# Size of the host executable (with the client embedded) and of the client's JavaScript.
set -uo pipefail
cd "$(dirname "$0")/.."
source bench/lib/report.sh
BUILD_DIR=${BUILD_DIR:-build}
DIST=${ORVANTIDE_CLIENT_DIST:-client/dist}
HOST="$BUILD_DIR/host/orvantide"
[ -f "$HOST" ] || { echo "no $HOST: build first (make)"; exit 1; }

mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
kib() { awk -v b="$1" 'BEGIN { printf "%.1f KiB", b / 1024 }'; }

raw=$(stat -c %s "$HOST")
stripped_file=$(mktemp); trap 'rm -f "$stripped_file"' EXIT
strip -o "$stripped_file" "$HOST" && stripped=$(stat -c %s "$stripped_file")
echo "host executable: $(mib "$raw") ($raw bytes), stripped $(mib "${stripped:-0}")"

js_raw=0; js_gz=0; n=0
while IFS= read -r -d '' f; do
  js_raw=$((js_raw + $(stat -c %s "$f")))
  js_gz=$((js_gz + $(gzip -9 -c "$f" | wc -c)))
  n=$((n + 1))
done < <(find "$DIST" -name '*.js' -type f -print0)
all=$(du -sb "$DIST" | cut -f1)
echo "client JavaScript: $n files, $(kib "$js_raw") raw, $(kib "$js_gz") gzipped"
echo "client build (all files): $(kib "$all")"
bench_figure "host executable, stripped" "$(awk -v b="${stripped:-0}" 'BEGIN { printf "%.2f", b / 1048576 }')" MiB
bench_figure "client JavaScript, gzipped ($n files)" "$(awk -v b="$js_gz" 'BEGIN { printf "%.1f", b / 1024 }')" KiB
