#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")
# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer: their own lean build (only
# the unit tests, -O1, the stand-in page), any report a failure. Not -Werror: the sanitizers make GCC warn of
# uninitialised members inside the standard library (std::regex, std::function) where there are none.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DTESSIVO_SANITIZE=ON -DTESSIVO_WERROR=OFF -DTESSIVO_BUILD_PAGES=OFF >/dev/null
cmake --build build-asan -j "$(nproc)" --target tessivo_tests
(cd build-asan && ctest --output-on-failure -j "$(nproc)" -E '^layers$')
(cd web && npm test)
# End-to-end: the real program on a private X display, driven through WebKitWebDriver. Every file under
# tests/e2e runs: those that skip without the two-monitor display (their describe's mark) on Xorg's two
# outputs, the others on Xvfb. The test build's services listen on fixed loopback ports, so each run has a
# network of its own: a developer's run and CI's on one machine never answer each other.
if [ -x build/tessivo-e2e ] && [ -d tests/e2e ]; then
  mark="TESSIVO_E2E_MONITORS !== '2'"
  mapfile -t two < <(grep -lF "$mark" tests/e2e/*.test.mjs)
  mapfile -t one < <(grep -LF "$mark" tests/e2e/*.test.mjs)
  private_net() {
    if [ "$(id -u)" -eq 0 ]; then unshare -n bash -c 'ip link set lo up && exec "$@"' private_net "$@"
    else unshare -rn bash -c 'ip link set lo up && exec "$@"' private_net "$@"; fi
  }
  # One file at a time: the sessions share one display, and so its focus.
  private_net bash scripts/with-display.sh node --test --test-concurrency=1 "${one[@]}"
  private_net env TESSIVO_E2E_MONITORS=2 bash scripts/with-display.sh --two-monitors node --test \
    --test-concurrency=1 "${two[@]}"
fi
