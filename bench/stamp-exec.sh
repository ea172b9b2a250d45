#!/bin/bash
# Started by WebKitWebDriver in place of the program: writes the real time of exec and this process's id
# (which the program keeps: exec replaces the image, not the process), then becomes the program.
printf '%s %s\n' "$EPOCHREALTIME" "$$" >"$TESSIVO_BENCH_STAMP"
exec "$TESSIVO_BENCH_TARGET" "$@"
