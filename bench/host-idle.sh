#!/usr/bin/env bash
# The signed-in host window at rest against the reference backend: CPU time per second of the host
# and its web processes on a few pages, the ticker scrolling. Figures only; nothing here passes or
# fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/window.sh
window_available || { echo "the host or WebKitWebDriver is missing: no figures"; exit 1; }
window_figures host/tests/window/idle-figures.mjs
