#!/usr/bin/env bash
# Host cold start and idle memory, against a blank WebKitGTK program started the same way in the
# same run (a fresh profile each start, under one Xvfb display and session bus).
#   start-up: exec to the page's first animation frame after its scripts ran (median of RUNS)
#   memory:   resident memory of the program and its web processes 3 s after that frame
# Then one more start of each with its start-up trace (ORVANTIDE_TRACE_STARTUP=1), kept in
# $BUILD_DIR/host-startup-trace.txt and blank-startup-trace.txt: where the time up to the first
# frame goes, side by side.
# On a machine without a GPU the host paints the page on the processor (WebKit's
# WEBKIT_SKIA_ENABLE_CPU_RENDERING) and does not composite; the blank program set up the same way
# is measured too, for comparison. Figures only; nothing here passes or fails on a number.
set -uo pipefail
cd "$(dirname "$0")/.."
source bench/lib/report.sh
BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-7}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
HOST="$BUILD_DIR/host/orvantide"
BLANK="$BUILD_DIR/host/orvantide-bench-blank"

if [ "${1:-}" != "--inside" ]; then
  cmake --build "$BUILD_DIR" --target orvantide orvantide-bench-blank -j 2 >/dev/null 2>&1 \
    || { echo "building the host and the blank baseline failed"; exit 1; }
  # The session bus and its accessibility helpers chatter on both streams; keep only the figures.
  xvfb-run -a -s "-screen 0 1400x1100x24" dbus-run-session -- bash "$0" --inside 2>&1 \
    | grep -v -E "dbus-daemon|SpiRegistry"
  exit "${PIPESTATUS[0]}"
fi

# Kilobytes of a process and all its descendants: "<resident> <proportional>" (the proportional
# set size shares the libraries that the processes have in common instead of counting them twice).
tree_mem_kb() {
  local pid=$1 rss pss kids child r p
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null); rss=${rss:-0}
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null); pss=${pss:-0}
  kids=$(cat /proc/"$pid"/task/*/children 2>/dev/null)
  for child in $kids; do
    read -r r p < <(tree_mem_kb "$child")
    rss=$((rss + r)); pss=$((pss + p))
  done
  echo "$rss $pss"
}

descendants() {
  local kid
  for kid in $(cat /proc/"$1"/task/*/children 2>/dev/null); do echo "$kid $(descendants "$kid")"; done
}

# One start: prints "<ms to first frame> <rss kB> <pss kB>". Extra arguments are environment
# settings for the program (NAME=value).
measure() {
  local program=$1 profile frame pid t0 t1 deadline
  shift
  profile=$(mktemp -d)
  mkdir -p "$profile/run" && chmod 700 "$profile/run"
  frame="$profile/first-frame"
  t0=$(date +%s%N)
  XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" \
    XDG_RUNTIME_DIR="$profile/run" NO_AT_BRIDGE=1 ORVANTIDE_FIRST_FRAME_FILE="$frame" \
    env "$@" "$program" >/dev/null 2>"$profile/stderr" &
  pid=$!
  deadline=$((SECONDS + 60))
  while [ ! -s "$frame" ] && [ $SECONDS -lt $deadline ]; do sleep 0.01; done
  if [ ! -s "$frame" ]; then
    kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$profile"; echo "- - -"; return
  fi
  t1=$(cat "$frame")
  sleep 3
  [ -n "${TRACE_TO:-}" ] && grep '^orvantide startup:' "$profile/stderr" >"$TRACE_TO"
  local mem; mem=$(tree_mem_kb "$pid")
  local all; all="$pid $(descendants "$pid")"
  kill -9 $all 2>/dev/null; wait "$pid" 2>/dev/null
  for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$profile" 2>/dev/null && break; sleep 0.3; done
  echo "$(( (t1 - t0) / 1000000 )) $mem"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else if (NR%2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

# Painting on the processor is the host's choice only where no GPU render node exists.
cpu_painting=1
compgen -G "/dev/dri/renderD*" >/dev/null && cpu_painting=0

host_ms=(); host_kb=(); host_pss=(); blank_ms=(); blank_kb=(); blank_pss=(); cpu_ms=(); cpu_pss=()
measure "$BLANK" >/dev/null  # one warm-up start of each, so both read their libraries from the page cache
measure "$HOST" >/dev/null
for i in $(seq "$RUNS"); do
  read -r ms kb pss < <(measure "$BLANK"); blank_ms+=("$ms"); blank_kb+=("$kb"); blank_pss+=("$pss")
  read -r ms kb pss < <(measure "$HOST"); host_ms+=("$ms"); host_kb+=("$kb"); host_pss+=("$pss")
  if [ "$cpu_painting" = 1 ]; then
    read -r ms kb pss < <(measure "$BLANK" WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 BLANK_WITHOUT_COMPOSITING=1); cpu_ms+=("$ms"); cpu_pss+=("$pss")
  fi
done
TRACE_TO="$BUILD_DIR/blank-startup-trace.txt" measure "$BLANK" ORVANTIDE_TRACE_STARTUP=1 >/dev/null
TRACE_TO="$BUILD_DIR/host-startup-trace.txt" measure "$HOST" ORVANTIDE_TRACE_STARTUP=1 >/dev/null

hm=$(printf '%s\n' "${host_ms[@]}" | grep -v -- - | median)
bm=$(printf '%s\n' "${blank_ms[@]}" | grep -v -- - | median)
hk=$(printf '%s\n' "${host_kb[@]}" | grep -v -- - | median)
bk=$(printf '%s\n' "${blank_kb[@]}" | grep -v -- - | median)
hp=$(printf '%s\n' "${host_pss[@]}" | grep -v -- - | median)
bp=$(printf '%s\n' "${blank_pss[@]}" | grep -v -- - | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a != "-") printf "%.2f", a / b; else print "-" }'; }

echo "host start-up to first frame (ms, $RUNS runs): ${host_ms[*]}"
echo "blank start-up to first frame (ms, $RUNS runs): ${blank_ms[*]}"
echo "start-up median: host ${hm} ms, blank ${bm} ms, ratio $(ratio "$hm" "$bm")"
echo "idle resident memory median (program + web processes): host $((hk / 1024)) MiB, blank $((bk / 1024)) MiB, ratio $(ratio "$hk" "$bk")"
echo "idle proportional memory median (shared pages split): host $((hp / 1024)) MiB, blank $((bp / 1024)) MiB, ratio $(ratio "$hp" "$bp")"
if [ "$cpu_painting" = 1 ]; then
  cm=$(printf '%s\n' "${cpu_ms[@]}" | grep -v -- - | median)
  cp=$(printf '%s\n' "${cpu_pss[@]}" | grep -v -- - | median)
  echo "no GPU here: the host paints on the processor without compositing; the blank program doing the same: start-up ${cm} ms (host ratio $(ratio "$hm" "$cm")), proportional memory $((cp / 1024)) MiB (host ratio $(ratio "$hp" "$cp"))"
fi
for program in blank host; do
  echo "one traced start of the $program program ($BUILD_DIR/$program-startup-trace.txt, files served left out):"
  # In time order (the page's steps are written when its first frame is reported), each with the
  # time since the step before.
  grep -v ' served /' "$BUILD_DIR/$program-startup-trace.txt" 2>/dev/null \
    | sed -E 's/^orvantide startup: *\+([0-9.]+) ms \( *[-+][0-9.]+\)  /\1\t/' | sort -t$'\t' -k1,1 -g \
    | awk -F '\t' '{ printf "  %+8.1f ms (%+7.1f)  %s\n", $1, $1 - p, $2; p = $1 }' | grep . || echo "  (no trace)"
done

bench_figure "host start-up to first frame (median of $RUNS)" "$hm" ms "$bm" "<= 1.25x baseline"
bench_figure "host idle proportional memory (program + web processes)" "$((hp / 1024))" MiB "$((bp / 1024))" "<= 1.2x baseline"
bench_figure "host idle resident memory (program + web processes)" "$((hk / 1024))" MiB "$((bk / 1024))"
if [ "$cpu_painting" = 1 ]; then
  bench_figure "host start-up, baseline: blank painting the same way" "$hm" ms "$cm"
  bench_figure "host idle proportional memory, baseline: blank painting the same way" "$((hp / 1024))" MiB "$((cp / 1024))"
fi
