#!/usr/bin/env bash
# Configures and builds everything into build/ (the pages first, when they exist).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIVO_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"
