#!/usr/bin/env bash
# Prints the shell's figures beside a bare WebKit shell (start-up, memory, idle CPU, round trip, and with
# --soak MINUTES the memory curve of a long session); asserts nothing.
#   bash scripts/bench-shell.sh [--runs N] [--soak MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/with-display.sh node bench/shell_bench.mjs "$@"
