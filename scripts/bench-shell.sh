#!/usr/bin/env bash
# Prints the shell's figures beside a bare WebKit shell (start-up, memory, idle CPU, round trip, and with
# --soak MINUTES the memory curve of a long session); asserts nothing.
#   bash scripts/bench-shell.sh [--runs N] [--soak MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# Two monitors, as the program is used: with the console's monitor alone nothing is prepared for projection.
bash scripts/with-display.sh --two-monitors node bench/shell_bench.mjs "$@"
