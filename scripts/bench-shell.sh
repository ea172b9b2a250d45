#!/usr/bin/env bash
# Prints the shell's figures (round trip, exec to first paint, memory); asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/with-display.sh node bench/shell_bench.mjs
