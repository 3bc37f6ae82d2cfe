#!/usr/bin/env bash
# Installs what is missing, builds the station's software (build/run), creates a sample station
# root under a temporary folder and runs the station controller on it until Ctrl-C.
#   scripts/run-station.sh            on the display if there is one, else offscreen
#   scripts/run-station.sh --xvfb     under Xvfb: takes a screenshot of the first screen
#                                     (screenshot.png in the station root), then stops
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"

xvfb=0
[ "${1:-}" = "--xvfb" ] && xvfb=1

bash "$here/build.sh" "$top/build/run" -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
program="$top/build/run/main/Orvanta-v2-2-Kelmo-a2"

root="$(mktemp -d /tmp/station-XXXXXX)"
bash "$here/station-sample.sh" "$root"
export STATION_ROOT="$root"
echo "run-station: station root $root"

if [ "$xvfb" = 1 ]; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 800x480x24 -nolisten tcp &
  xvfb_pid=$!
  cleanup() { kill "${station_pid:-}" "$xvfb_pid" 2>/dev/null || true; }
  trap cleanup EXIT
  sleep 1
  DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" > "$root/station.log" 2>&1 &
  station_pid=$!
  sleep 4
  DISPLAY="$display" xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$root/screenshot.png"
  echo "run-station: first screen in $root/screenshot.png, log in $root/station.log"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "run-station: no display, running offscreen (use --xvfb for a screenshot)"
fi
exec "$program"
