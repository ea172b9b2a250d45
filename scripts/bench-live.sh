#!/usr/bin/env bash
# Prints the live path's figures (key, click, F5 → slide painted on the projector) in the real program on
# the two-monitor display, quiet, while searching and while downloading; asserts nothing.
#   LIVE_BENCH_ROUNDS=4 bash scripts/bench-live.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/with-display.sh --two-monitors node bench/live_bench.mjs
