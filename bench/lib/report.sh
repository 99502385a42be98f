# Sourced by benchmarks: bench_figure writes one figure for the report that scripts/bench prints at
# the end of `make bench`. Without ORVANTIDE_BENCH_REPORT (a benchmark run on its own) it does nothing.
#   bench_figure <figure> <value> <unit> [<baseline value> [<goal>]]
# The baseline is measured in the same run (the same unit); the goal is text ("<= 1.25x baseline",
# "<= 16 ms"). One line each, tab-separated: figure, value, unit, baseline, goal.
# Milliseconds of a duration as wrk prints it ("850.00us", "12.34ms", "1.20s"); "-" when unknown.
wrk_ms() {
  awk -v d="${1:-}" 'BEGIN {
    if (d ~ /us$/) printf "%.3f\n", d / 1000; else if (d ~ /ms$/) printf "%.2f\n", d + 0;
    else if (d ~ /m$/) printf "%.0f\n", d * 60000; else if (d ~ /s$/) printf "%.1f\n", d * 1000; else print "-" }'
}

bench_figure() {
  [ -n "${ORVANTIDE_BENCH_REPORT:-}" ] || return 0
  local figure=$1 value=$2 unit=$3 baseline=${4:--} goal=${5:--}
  printf '%s\t%s\t%s\t%s\t%s\n' "${figure//$'\t'/ }" "$value" "$unit" "$baseline" "$goal" >>"$ORVANTIDE_BENCH_REPORT"
}
