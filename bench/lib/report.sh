# Sourced by benchmarks: bench_figure writes one figure for the report that scripts/bench prints at
# the end of `make bench`. Without ORVANTIDE_BENCH_REPORT (a benchmark run on its own) it does nothing.
#   bench_figure <figure> <value> <unit> [<baseline value> [<goal>]]
# The baseline is measured in the same run (the same unit); the goal is text ("<= 1.25x baseline",
# "<= 16 ms"). One line each, tab-separated: figure, value, unit, baseline, goal.
bench_figure() {
  [ -n "${ORVANTIDE_BENCH_REPORT:-}" ] || return 0
  local figure=$1 value=$2 unit=$3 baseline=${4:--} goal=${5:--}
  printf '%s\t%s\t%s\t%s\t%s\n' "${figure//$'\t'/ }" "$value" "$unit" "$baseline" "$goal" >>"$ORVANTIDE_BENCH_REPORT"
}
