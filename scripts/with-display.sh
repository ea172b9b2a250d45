#!/usr/bin/env bash
# Runs a command on a private X display with openbox as window manager, then stops both.
#   scripts/with-display.sh [--two-monitors] COMMAND...
# One monitor: Xvfb (1920x1080). Two: Xorg with the dummy driver, outputs DUMMY0 and DUMMY1 set with xrandr.
set -euo pipefail
two=0
if [ "${1:-}" = "--two-monitors" ]; then two=1; shift; fi

workdir=$(mktemp -d)
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for ((i=${#pids[@]}-1; i>=0; i--)); do wait "${pids[$i]}" 2>/dev/null || true; done
  rm -rf "$workdir"
}
trap cleanup EXIT

if [ "$two" = 1 ]; then
  cat >"$workdir/xorg.conf" <<CONF
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "m"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "s"
  Device "dummy"
  Monitor "m"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
CONF
  # The server takes the first free display number itself (its lock file made atomically) and writes it on
  # fd 3: two runs started at once never share a display.
  Xorg -displayfd 3 -config "$workdir/xorg.conf" -noreset -nolisten tcp -logfile "$workdir/xorg.log" \
    3>"$workdir/display" >/dev/null 2>&1 &
else
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$workdir/display" >/dev/null 2>&1 &
fi
pids+=($!)
display=""
for _ in $(seq 1 600); do
  n=$(tr -dc '0-9' <"$workdir/display" 2>/dev/null || true)
  if [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then display=":$n"; break; fi
  sleep 0.1
done
[ -n "$display" ] || { echo "with-display: the X server did not start" >&2; exit 1; }
export DISPLAY=$display

if [ "$two" = 1 ]; then
  # Two 1920x1080 outputs side by side: the dummy driver's second output takes a mode of its own.
  xrandr --fb 3840x1080 --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary
  xrandr --addmode DUMMY1 1920x1080
  xrandr --output DUMMY1 --mode 1920x1080 --pos 1920x0
  xrandr -q >/dev/null
fi

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# Until the window manager has said so on the root window: full screen, focus and the active window are its.
for _ in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
# No session bus here: without one the accessibility bridge only waits for its time-out at every start.
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1
"$@"
