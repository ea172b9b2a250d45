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
# End-to-end: the real program on a private X display, driven through WebKitWebDriver.
if [ -x build/tessivo-e2e ] && [ -d tests/e2e ]; then
  # One file at a time: the sessions share one display, and so its focus.
  bash scripts/with-display.sh node --test --test-concurrency=1 tests/e2e/
  TESSIVO_E2E_MONITORS=2 bash scripts/with-display.sh --two-monitors node --test --test-concurrency=1 \
    tests/e2e/two-monitors.test.mjs tests/e2e/main-road.test.mjs tests/e2e/projection_second_monitor.test.mjs \
    tests/e2e/projection_monitor_loss.test.mjs tests/e2e/gallery_projection.test.mjs \
    tests/e2e/projection_first_key.test.mjs tests/e2e/projection_steps.test.mjs \
    tests/e2e/projection_background.test.mjs tests/e2e/hostile_settings.test.mjs tests/e2e/new_library.test.mjs \
    tests/e2e/console_fit.test.mjs tests/e2e/gallery_large_picture.test.mjs
fi
