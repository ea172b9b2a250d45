#!/usr/bin/env bash
# Prints the live path as the audience sees it (key, click, F5 → projector pixels final; idle repaints and
# CPU) for the program and the bare floor, taking turns, on the two-monitor display; asserts nothing.
# Run it in a network namespace of its own (the test build's fixed loopback ports):
#   unshare -n bash -c 'ip link set lo up; PIXEL_BENCH_ROUNDS=3 bash scripts/bench-pixels.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/with-display.sh --two-monitors node bench/pixel_bench.mjs
