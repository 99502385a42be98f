#!/usr/bin/env bash
# Analysis endpoints: the time of an answer made afresh (the first request for its input in a
# market minute; median over several inputs) and the throughput and 99th-percentile latency of the
# same request answered again within the minute or from the store (wrk -t1). Prints figures; never
# fails on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
DURATION=${BENCH_DURATION:-5s}
CONNECTIONS=${BENCH_CONNECTIONS:-8}
source bench/lib/backend.sh
source bench/lib/report.sh

auth="Authorization: Bearer $session"
json='Content-Type: application/json'

# Milliseconds of one request.
once() { # method path [body]
  local t
  if [ "$1" = POST ]; then
    t=$(curl -s -o /dev/null -w '%{time_total}' -X POST -H "$auth" -H "$json" -d "$3" "$base$2")
  else
    t=$(curl -s -o /dev/null -w '%{time_total}' -H "$auth" "$base$2")
  fi
  awk -v t="$t" 'BEGIN { printf "%.1f\n", t * 1000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Throughput of a repeated request (POST bodies through a wrk script).
repeat() { # label method path [body]
  local label=$1 method=$2 path=$3 body=${4:-} script="" out rps p99 non2xx
  if [ "$method" = POST ]; then
    script="$bench_work/post.lua"
    printf 'wrk.method = "POST"\nwrk.body = [[%s]]\nwrk.headers["Content-Type"] = "application/json"\n' "$body" >"$script"
  fi
  out=$(wrk -t1 -c"$CONNECTIONS" -d"$DURATION" --latency -H "$auth" ${script:+-s "$script"} "$base$path")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  printf '  %-44s %10s req/s   p99 %8s%s\n' "$label" "$rps" "$p99" "${non2xx:+   ($non2xx non-2xx answers)}"
  bench_figure "analyses: $label" "$rps" req/s
  bench_figure "analyses: $label, p99" "$(wrk_ms "$p99")" ms
}

symbols="AAPL MSFT NVDA AMZN GOOGL META TSLA JPM XOM UNH"
echo "analysis endpoints: made afresh (median ms over inputs), then repeated (wrk -t1 -c$CONNECTIONS -d$DURATION)"

fresh=$(for s in $symbols; do once POST /api/ai/stock-predictor "{\"symbol\":\"$s\",\"timeframe\":\"medium\"}"; done | median)
printf '  %-44s %10s ms (median of 10 symbols)\n' "stock predictor, made afresh" "$fresh"
bench_figure "analyses: stock predictor, made afresh (median of 10 symbols)" "$fresh" ms
repeat "stock predictor, again within the minute" POST /api/ai/stock-predictor '{"symbol":"AAPL","timeframe":"medium"}'
repeat "stored signal lookup (/api/ai/signal/AAPL)" GET "/api/ai/signal/AAPL?timeframe=medium&botId=stock-predictor-v1"

fresh=$(for s in $symbols; do once POST "/api/ai/news-sentiment/$s" '{"timeframe":"7d"}'; done | median)
printf '  %-44s %10s ms (median of 10 symbols)\n' "news sentiment (7d), made afresh" "$fresh"
bench_figure "analyses: news sentiment (7d), made afresh (median of 10 symbols)" "$fresh" ms
repeat "news sentiment, again within the minute" POST /api/ai/news-sentiment/AAPL '{"timeframe":"7d"}'
repeat "stored news lookup" GET "/api/ai/news-sentiment/AAPL?timeframe=7d"

fresh=$(for i in "S&P 500" NASDAQ "Dow Jones" "Russell 2000"; do for l in 1M 3M 6M 1Y; do
  once POST /api/ai/market-regime "{\"marketIndex\":\"$i\",\"timeframe\":\"$l\"}"; done; done | median)
printf '  %-44s %10s ms (median of 16 inputs)\n' "market regime, made afresh" "$fresh"
bench_figure "analyses: market regime, made afresh (median of 16 inputs)" "$fresh" ms
repeat "market regime, again within the minute" POST /api/ai/market-regime '{"marketIndex":"S&P 500","timeframe":"3M"}'

fresh=$(for l in 1W 1M 3M 6M 1Y; do for held in '[]' '["Energy"]'; do
  once POST /api/ai/sector-rotation "{\"currentSectors\":$held,\"timeframe\":\"$l\"}"; done; done | median)
printf '  %-44s %10s ms (median of 10 inputs)\n' "sector rotation, made afresh" "$fresh"
bench_figure "analyses: sector rotation, made afresh (median of 10 inputs)" "$fresh" ms
repeat "sector rotation, again within the minute" POST /api/ai/sector-rotation '{"currentSectors":[],"timeframe":"1M"}'
