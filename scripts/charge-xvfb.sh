#!/usr/bin/env bash
# A whole charge played on the station's screens under Xvfb, as a user would: a touch on
# standby, the first side, the demo badge, "30 min", the vehicle plugged on socket 12, the charge
# launched (StartTransaction received by the central system, the badge its identifier), the
# charge information, the stop by the same badge, the unplug (StopTransaction received, with the
# stop's identifier), standby again. Clicks go through
# xdotool at the places of the README's hand charge (read from README.md, so that its numbers
# are the ones played), the board commands through the simulator's named pipe; one screenshot a
# screen goes to the output folder.
#   scripts/charge-xvfb.sh <program> <station root> <output folder> [<start code> <stop code>]
# Given the commands that make a start code and a stop code (oathtool with the station's keys),
# the driver types codes on the identification page's keypad (its places read from README.md
# too) instead of presenting the badge: the start code made just before, and the stop code at
# the stop; the central system's records carry them as identifiers.
# The station root is the one scripts/run-station.sh prepares (sample station, board simulator,
# gridwarden and the central system already running, their environment exported).
set -euo pipefail
program="${1:?usage: charge-xvfb.sh <program> <root> <output>}"
root="${2:?usage: charge-xvfb.sh <program> <root> <output>}"
output="${3:?usage: charge-xvfb.sh <program> <root> <output>}"
start_code="${4:-}"
stop_code="${5:-}"
badge=04A1B2C3
readme="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/README.md"
# The README's touches, "x y" each, in order: standby, "Côté 1", "30 min", standby, "Côté 1",
# "Arrêter la charge".
mapfile -t touches < <(sed -n 's/^DISPLAY=:90 xdotool mousemove \([0-9]*\) \([0-9]*\) click 1 .*/\1 \2/p' "$readme")
if [ "${#touches[@]}" -ne 6 ]; then
  echo "charge-xvfb: $readme gives ${#touches[@]} touches for the hand charge, 6 expected" >&2
  exit 1
fi
# With codes, the README's keypad: each digit's place ([d]="x y") and that of "Valider le code".
keys=()
valider=""
if [ -n "$start_code" ]; then
  while read -r digit x y; do
    keys[digit]="$x $y"
  done < <(grep -o '\[[0-9]\]="[0-9]* [0-9]*"' "$readme" | sed 's/\[\(.\)\]="\(.*\)"/\1 \2/')
  valider="$(sed -n 's/^valider="\([0-9]* [0-9]*\)".*/\1/p' "$readme")"
  if [ "${#keys[@]}" -ne 10 ] || [ -z "$valider" ]; then
    echo "charge-xvfb: $readme gives ${#keys[@]} keypad digits and '$valider' for \"Valider le code\"," \
      "10 digits and a place expected" >&2
    exit 1
  fi
fi
rm -rf "$output"
mkdir -p "$output"

pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap finish EXIT

# Xvfb picks a free display, so that runs side by side (the scripted charges under CTest, a
# run by hand on :90) never share one, and writes its number once it takes clients.
Xvfb -displayfd 3 -screen 0 800x480x24 -nolisten tcp 3> "$root/xvfb.display" > "$root/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
  grep -q '^[0-9][0-9]*$' "$root/xvfb.display" && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^[0-9][0-9]*$' "$root/xvfb.display"; then
  echo "charge-xvfb: Xvfb did not start:" >&2
  cat "$root/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(cat "$root/xvfb.display")"
export DISPLAY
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
# Number of lines of the file that match the pattern (extended regex).
count() {
  grep -cE "$2" "$1" 2>/dev/null || true
}
# The station logs every panel it shows.
panel() {
  printf 'Panneau affiché: %s$' "$1"
}
# Every wait ends at once when the station has stopped or refused the driver: what it waits for
# would never come.
check_station() {
  kill -0 "$station" 2>/dev/null || fail "the station stopped"
  [ "$(count "$root/station.log" "$(panel BADGE__REFUS)")" -eq 0 ] || fail "the station refused the driver"
}
# Waits until the file holds the pattern at least n times (extended regex). The bound is only
# there for a station that hangs: a loaded machine takes its time.
wait_for() {
  local file="$1" pattern="$2" times="${3:-1}" seconds="${4:-120}" i
  for ((i = 0; i < seconds * 10; i++)); do
    check_station
    [ "$(count "$file" "$pattern")" -ge "$times" ] && return 0
    sleep 0.1
  done
  fail "no '$pattern' in $file after ${seconds}s"
}
# Waits until the station has shown that panel n times in all.
wait_panel() {
  wait_for "$root/station.log" "$(panel "$1")" "${2:-1}"
}
# Touches the screen at (x, y) until the station shows that panel once more: a touch that came
# before the screen could take it (a slow machine) is given again.
touch_until() {
  local x="$1" y="$2" pattern times attempt i
  pattern="$(panel "$3")"
  times=$(($(count "$root/station.log" "$pattern") + 1))
  for ((attempt = 0; attempt < 20; attempt++)); do
    xdotool mousemove "$x" "$y" click 1
    for ((i = 0; i < 50; i++)); do
      check_station
      [ "$(count "$root/station.log" "$pattern")" -ge "$times" ] && return 0
      sleep 0.1
    done
  done
  fail "the touch at $x,$y never showed the panel $3"
}
board() {
  echo "$1" > "$root/board_sim.cmd"
}
# The colour of the screen dump at (x, y), as rrggbb.
colour_at() {
  local red green blue
  read -r red green blue < <(pamcut -left "$1" -top "$2" -width 1 -height 1 "$root/screen.ppm" |
    pnmtoplainpnm | tail -n 1)
  printf '%02x%02x%02x' "$red" "$green" "$blue"
}
# Waits until the screen shows each colour at its point ("x y rrggbb" each): what the page
# shows once drawn, so that touches go to it and not to the page before.
wait_drawn() {
  local what="$1" end=$((SECONDS + 120)) spot x y colour drawn
  shift
  while ((SECONDS < end)); do
    check_station
    xwd -root -silent | xwdtopnm 2>/dev/null > "$root/screen.ppm"
    drawn=1
    for spot in "$@"; do
      read -r x y colour <<< "$spot"
      [ "$(colour_at "$x" "$y")" = "$colour" ] || { drawn=0; break; }
    done
    [ "$drawn" = 1 ] && return 0
    sleep 0.1
  done
  fail "$what not drawn after 120s"
}
# The driver identifies on the identification page: the demo badge at the reader, or, with
# codes, the code the given command makes typed on the keypad, then "Valider le code". The
# screenshot of the page is named as the step, a code's with "code" for "badge". The identifier
# given (the badge, or "c/" and the code) is left in $identifier, for the transaction's record.
identifier=""
identify() {
  local step="$1" code i x y x2 y2
  local -a command
  if [ -z "$2" ]; then
    capture "$step"
    identifier="$badge"
    board "badge $badge"
    return
  fi
  # The keypad drawn: keys 1 and 2 filled (away from their digits) with the buttons' colour, the
  # screen's background in the gap between them.
  read -r x y <<< "${keys[1]}"
  read -r x2 y2 <<< "${keys[2]}"
  wait_drawn "the keypad" "$((x - 25)) $y 2a6f97" "$((x2 - 25)) $y2 2a6f97" "$(((x + x2) / 2)) $y 10324a"
  read -ra command <<< "$2"
  code="$("${command[@]}")"
  [[ "$code" =~ ^[0-9]{6}$ ]] || fail "'$2' made no code: $code"
  identifier="c/$code"
  for ((i = 0; i < ${#code}; i++)); do
    xdotool mousemove ${keys[${code:i:1}]} click 1
  done
  # "Valider le code" turns from faded to the buttons' colour once the six digits are in the
  # field: at its left end (the button is 300 wide), away from its text.
  read -r x y <<< "$valider"
  wait_drawn "\"Valider le code\" enabled" "$((x - 140)) $y 2a6f97"
  capture "${step/badge/code}"
  touch_until $valider BADGE__VALIDATION
}

# Boot panel (5 s), then standby.
wait_panel VEILLE
capture standby
touch_until ${touches[0]} PRISE__SELECTION
capture connector-choice
touch_until ${touches[1]} BADGE__ACQUISITION
wait_for "$root/board_sim.log" 'reader: on' 1
identify badge "$start_code"
wait_panel BADGE__ACCEPTE
capture badge-accepted
# The accepted panel stays 5 s.
wait_panel TEMPS_STATIONNEMENT__SELECTION
capture parking-time
touch_until ${touches[2]} VE__ATTENTE_BRANCHEMENT
capture plug-wait
board "plug 12"
wait_panel SESSION_CREATION__PATIENTER
capture session-opening
wait_for "$root/central-journal.jsonl" "\"action\":\"StartTransaction\".*idTag>$identifier<" 1
started_by="$identifier"
wait_panel SESSION_OUVERTE__LANCEMENT_IMMINENT
capture charge-launched
# Back on standby: the same side again shows the running charge.
wait_panel VEILLE 2
touch_until ${touches[3]} PRISE__SELECTION
touch_until ${touches[4]} SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS
capture charge-information
# The duration moves while the page is shown: a second look, three seconds later.
sleep 3
capture charge-information-updated
touch_until ${touches[5]} BADGE__ACQUISITION
wait_for "$root/board_sim.log" 'reader: on' 2
identify stop-badge "$stop_code"
wait_for "$root/station.log" 'commande stop sur voie 12' 1
wait_panel SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE
capture stopping
# The charge over, the station waits for the vehicle to leave.
wait_for "$root/station.log" 'voie 12 - -* FIN DE SEQUENCE MD3 -*ATTENTE DE CLOTURE' 1
wait_panel SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE
capture unplug
board "unplug 12"
wait_for "$root/central-journal.jsonl" "\"action\":\"StopTransaction\".*idTag>$identifier<" 1
wait_panel VEILLE 3
capture standby-again
echo "charge-xvfb: whole charge done, StartTransaction ($started_by) and StopTransaction ($identifier)" \
  "recorded by the central system"
