#!/usr/bin/env bash
# Prints the live path as the audience sees it (keys at two paces, clicks, jumps, picks, the Bible, F5, Esc
# → projector pixels final; idle repaints, CPU and memory) for the program and both floors, taking turns, on
# the two-monitor display; asserts nothing. Run it in a network namespace of its own (the test build's fixed
# loopback ports):
#   unshare -n bash -c 'ip link set lo up; bash scripts/bench-pixels.sh'
# PIXEL_BENCH_CORES=8-11: everything (the display, the program, the floors, the busy processes) on those cores.
# PIXEL_BENCH_BUILDS="before=/other/build,now=build": several program builds side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
pin=()
if [ -n "${PIXEL_BENCH_CORES:-}" ]; then pin=(taskset -c "$PIXEL_BENCH_CORES"); fi
"${pin[@]}" bash scripts/with-display.sh --two-monitors node bench/pixel_bench.mjs
