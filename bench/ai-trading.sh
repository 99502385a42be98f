#!/usr/bin/env bash
# Trading analyses: requests per second and latency of portfolio optimisation (10 holdings over a
# year of daily returns), the pattern scan of monthly candles since 2000 (the "MAX" range), the
# risk sizing and the option strategy, each uncached (every request differs in a way that needs a
# new computation) and cached (the same request again within the minute). wrk with one load thread.
# Prints figures; never fails on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
DURATION=${BENCH_DURATION:-5s}
CONNECTIONS=${BENCH_CONNECTIONS:-4}

# The built backend on a free port, a user signed in: $base, $session, and $bench_work for files.
source bench/lib/backend.sh
source bench/lib/report.sh
work=$bench_work

# One Lua script per case: `body(n)` gives the n-th request's body (n counts from 1 per thread).
script() {
  local file=$1 path=$2 body=$3
  cat >"$file" <<EOF
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $session"
local n = 0
function body(n) $body end
request = function()
  n = n + 1
  return wrk.format(nil, "$path", nil, body(n))
end
EOF
}

run() {
  local label=$1 file=$2 out rps avg p99 non2xx
  out=$(wrk -t1 -c"$CONNECTIONS" -d"$DURATION" --latency -s "$file" "$base")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  avg=$(awk '$1 == "Latency" {print $2; exit}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  printf '%-44s %9s req/s   avg %8s   p99 %8s%s\n' "$label" "$rps" "$avg" "$p99" "${non2xx:+   ($non2xx non-2xx answers)}"
  bench_figure "trading: $label" "$rps" req/s
  bench_figure "trading: $label, p99" "$(wrk_ms "$p99")" ms
}

holdings='"AAPL","MSFT","NVDA","AMZN","GOOGL","META","JPM","XOM","JNJ","TLT"'
# Uncached: the current weights change with every request (each a new optimisation).
script "$work/opt-new.lua" /api/ai/portfolio-optimization \
  "local a = 10 + (n % 100000) / 10000; return '{\"holdings\":[$holdings],\"weights\":[' .. a .. ',' .. (20 - a) .. ',10,10,10,10,10,10,10,10],\"riskLevel\":\"Medium\",\"optGoal\":\"Max Sharpe\"}'"
script "$work/opt-same.lua" /api/ai/portfolio-optimization \
  "return '{\"holdings\":[$holdings],\"riskLevel\":\"Medium\",\"optGoal\":\"Max Sharpe\"}'"
# Uncached: the same eight patterns in another order each time (a new scan each time).
script "$work/pat-new.lua" /api/ai/pattern-recognition \
  "local names = {'\"Head & Shoulders\"','\"Double Top\"','\"Double Bottom\"','\"Ascending Triangle\"','\"Descending Triangle\"','\"Bull Flag\"','\"Bear Flag\"','\"Cup & Handle\"'}
   local k = n
   for i = #names, 2, -1 do local j = (k % i) + 1; k = math.floor(k / i); names[i], names[j] = names[j], names[i] end
   return '{\"symbol\":\"AAPL\",\"timeframe\":\"1M\",\"selectedPatterns\":[' .. table.concat(names, ',') .. ']}'"
script "$work/pat-same.lua" /api/ai/pattern-recognition \
  "return '{\"symbol\":\"AAPL\",\"timeframe\":\"1M\",\"selectedPatterns\":[\"Head & Shoulders\",\"Double Top\",\"Double Bottom\",\"Ascending Triangle\",\"Descending Triangle\",\"Bull Flag\",\"Bear Flag\",\"Cup & Handle\"]}'"
script "$work/risk-new.lua" /api/ai/risk \
  "return '{\"symbol\":\"AAPL\",\"entryPrice\":100,\"targetPrice\":120,\"stopLoss\":95,\"capital\":' .. (100000 + n) .. ',\"riskTolerance\":\"medium\"}'"
script "$work/risk-same.lua" /api/ai/risk \
  "return '{\"symbol\":\"AAPL\",\"entryPrice\":100,\"targetPrice\":120,\"stopLoss\":95,\"capital\":100000,\"riskTolerance\":\"medium\"}'"
script "$work/opt-strategy-new.lua" /api/ai/options-strategy \
  "return '{\"symbol\":\"AAPL\",\"outlook\":\"Neutral\",\"riskTolerance\":\"Conservative\",\"impliedVol\":\"medium\",\"timeframe\":\"1M\",\"currentPrice\":' .. (150 + n / 100) .. '}'"
script "$work/opt-strategy-same.lua" /api/ai/options-strategy \
  "return '{\"symbol\":\"AAPL\",\"outlook\":\"Neutral\",\"riskTolerance\":\"Conservative\",\"impliedVol\":\"medium\",\"timeframe\":\"1M\"}'"

# Warm the market's own series so that the first uncached requests do not pay for them.
for f in opt-same pat-same risk-same opt-strategy-same; do
  wrk -t1 -c1 -d1s -s "$work/$f.lua" "$base" >/dev/null
done

echo "trading analyses (wrk -t1 -c$CONNECTIONS -d$DURATION)"
run "portfolio optimisation, 10 x 1Y, uncached" "$work/opt-new.lua"
run "portfolio optimisation, 10 x 1Y, cached" "$work/opt-same.lua"
run "pattern scan, MAX monthly, uncached" "$work/pat-new.lua"
run "pattern scan, MAX monthly, cached" "$work/pat-same.lua"
run "risk sizing, uncached" "$work/risk-new.lua"
run "risk sizing, cached" "$work/risk-same.lua"
run "option strategy, uncached" "$work/opt-strategy-new.lua"
run "option strategy, cached" "$work/opt-strategy-same.lua"
