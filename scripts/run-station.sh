#!/usr/bin/env bash
# Installs what is missing, builds the station's software (build/run), creates a sample station
# root under a temporary folder (two AC charge points and a DC charge point), starts the board
# simulator on a simulated CAN bus in that folder and runs the station controller on it until
# Ctrl-C.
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
board_sim="$top/build/run/tools/board_sim/board_sim"

root="$(mktemp -d /tmp/station-XXXXXX)"
bash "$here/station-sample.sh" "$root"
export STATION_ROOT="$root"
echo "run-station: station root $root"

# The boards: the AC board, the DC board and the power unit, played on the simulated bus.
mkdir -p "$root/can"
export CAN_SIM_DIR="$root/can"
"$board_sim" --no-stdin > "$root/board_sim.log" 2>&1 &
sim_pid=$!
echo "run-station: board simulator log in $root/board_sim.log"

if [ "$xvfb" = 1 ]; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 800x480x24 -nolisten tcp &
  xvfb_pid=$!
  cleanup() { kill "${station_pid:-}" "$xvfb_pid" "$sim_pid" 2>/dev/null || true; }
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
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
"$program"
