#!/bin/sh
# Runs a window suite under `xvfb-run -a` on a display number that no other window suite on this
# machine holds at the same time: usage `with-display.sh [xvfb-run options] command ...`.
#
# Two `xvfb-run -a` started at the same moment (two checkouts running their window suites) can
# both pick the first free number; the loser's programs then cannot open their display ("Failed to
# open the display", "cannot open a display"). Each suite here first takes an exclusive lock on a
# number of its own, from 200 up (foreign `xvfb-run -a` start at 99), and lets `xvfb-run -a` start
# its search there; the lock is held until the suite ends.
set -eu

n=200
while [ "$n" -lt 400 ]; do
  lock="/tmp/.orvantide-display-$n.lock"
  exec 9>>"$lock"
  if flock -n 9; then
    status=0
    xvfb-run -a -n "$n" "$@" 9>&- || status=$?
    exit "$status"
  fi
  exec 9>&-
  n=$((n + 1))
done
echo "with-display.sh: every display number from 200 to 399 is taken by another window suite" >&2
exit 1
