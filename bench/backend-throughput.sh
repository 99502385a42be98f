#!/usr/bin/env bash
# Backend throughput: requests per second and 99th-percentile latency of the stock list, the
# candles and the calls endpoints under wrk (one load thread: two would starve the server on a
# two-core machine). Prints figures; never fails on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/report.sh
DURATION=${BENCH_DURATION:-5s}
CONNECTIONS=${BENCH_CONNECTIONS:-8}

# The built backend on a free port, a user signed in: $base and $session.
source bench/lib/backend.sh
for symbol in AAPL MSFT NVDA AMZN GOOGL META TSLA JPM V WMT; do
  curl -s -o /dev/null -X POST -H "Authorization: Bearer $session" -H 'Content-Type: application/json' \
    -d "{\"symbol\":\"$symbol\",\"callType\":\"BUY\",\"entryPrice\":100,\"targetPrice\":100000,\"stopLoss\":1,\"timeHorizon\":\"LONG\"}" \
    "$base/api/calls"
done

run() {
  local label=$1 path=$2
  curl -s -o /dev/null -H "Authorization: Bearer $session" "$base$path" # warm the caches
  local out rps p99
  out=$(wrk -t1 -c"$CONNECTIONS" -d"$DURATION" --latency -H "Authorization: Bearer $session" "$base$path")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  printf '%-34s %10s req/s   p99 %8s%s\n' "$label" "$rps" "$p99" "${non2xx:+   ($non2xx non-2xx answers)}"
  bench_figure "backend: $label" "$rps" "req/s"
}

echo "backend throughput (wrk -t1 -c$CONNECTIONS -d$DURATION)"
run "stock list (/api/market/stocks)" "/api/market/stocks"
run "candles (AAPL, 1M)" "/api/market/candles/AAPL?timeframe=1M"
run "candles (AAPL, MAX)" "/api/market/candles/AAPL?timeframe=MAX"
run "calls (/api/calls, 10 calls)" "/api/calls"

# A page opening many connections at once (the dashboard starts a dozen requests together): time
# until 16 new connections to the health check are all answered, median of 5 bursts.
burst() {
  local urls=() times=() start end
  for _ in $(seq 1 16); do urls+=("$base/health" -o /dev/null); done
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    curl -s --parallel --parallel-immediate --parallel-max 16 "${urls[@]}" 2>/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
burst_ms=$(burst)
printf '%-34s %10s ms (median of 5)\n' "burst of 16 new connections" "$burst_ms"
bench_figure "backend: burst of 16 new connections (median of 5)" "$burst_ms" ms
