#!/usr/bin/env bash
# A whole charge played on the station's screens under Xvfb, as a user would: a touch on
# standby, the first side, the demo badge, "30 min", the vehicle plugged on socket 12, the charge
# launched (StartTransaction received by the central system), the charge information, the stop
# by the same badge, the unplug (StopTransaction received), standby again. Clicks go through
# xdotool, the board commands through the simulator's named pipe; one screenshot a screen goes
# to the output folder.
#   scripts/charge-xvfb.sh <program> <station root> <output folder>
# The station root is the one scripts/run-station.sh prepares (sample station, board simulator,
# gridwarden and the central system already running, their environment exported).
set -euo pipefail
program="${1:?usage: charge-xvfb.sh <program> <root> <output>}"
root="${2:?usage: charge-xvfb.sh <program> <root> <output>}"
output="${3:?usage: charge-xvfb.sh <program> <root> <output>}"
badge=04A1B2C3
rm -rf "$output"
mkdir -p "$output"

pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap finish EXIT

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 800x480x24 -nolisten tcp > "$root/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do
  xdpyinfo > /dev/null 2>&1 && break
  sleep 0.1
done
QT_QPA_PLATFORM=xcb "$program" > "$root/station.log" 2>&1 &
pids+=($!)
station=$!

shot=0
capture() {
  shot=$((shot + 1))
  local file
  file="$output/$(printf '%02d' "$shot")-$1.png"
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$file"
  echo "charge-xvfb: $file"
}
fail() {
  echo "charge-xvfb: $*" >&2
  capture failure || true
  echo "--- station (last lines) ---" >&2
  tail -n 40 "$root/station.log" >&2
  exit 1
}
# Waits until the file holds the pattern at least n times (extended regex).
wait_for() {
  local file="$1" pattern="$2" count="${3:-1}" seconds="${4:-30}" i
  for ((i = 0; i < seconds * 10; i++)); do
    kill -0 "$station" 2>/dev/null || fail "the station stopped"
    [ "$(grep -cE "$pattern" "$file" 2>/dev/null || true)" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "no '$pattern' in $file after ${seconds}s"
}
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-1.5}"
}
board() {
  echo "$1" > "$root/board_sim.cmd"
}

# Boot panel (5 s), then standby.
sleep 9
capture standby
click 400 250
capture connector-choice
click 135 164
wait_for "$root/board_sim.log" 'reader: on' 1
capture badge
board "badge $badge"
wait_for "$root/station.log" 'est VALIDE' 1
sleep 1
capture badge-accepted
# The accepted panel stays 5 s.
sleep 6
capture parking-time
click 473 164
capture plug-wait
board "plug 12"
sleep 2
capture session-opening
wait_for "$root/central-journal.jsonl" '"action":"StartTransaction"' 1 60
capture charge-launched
sleep 8
# Back on standby: the same side again shows the running charge.
click 400 250 1
click 135 164 2
capture charge-information
sleep 3
capture charge-information-updated
click 135 280
wait_for "$root/board_sim.log" 'reader: on' 2
capture stop-badge
board "badge $badge"
wait_for "$root/station.log" 'commande stop sur voie 12' 1
sleep 1
capture stopping
sleep 6
capture unplug
board "unplug 12"
wait_for "$root/central-journal.jsonl" '"action":"StopTransaction"' 1 60
sleep 4
capture standby-again
echo "charge-xvfb: whole charge done, StartTransaction and StopTransaction recorded by the central system"
