#!/usr/bin/env bash
# Installs what is missing, builds the station's software (build/run), creates a sample station
# root under a temporary folder, starts the energy-management service (gridwarden) on the
# sample's grid parameters, the board simulator on a simulated CAN bus in that folder and a
# scripted central system, and runs the station controller on it until Ctrl-C. The folder is
# removed at the end, however the run ends, unless --keep is given.
#   scripts/run-station.sh [--keep]          on the display if there is one, else offscreen
#   scripts/run-station.sh --xvfb [--keep]   under Xvfb: plays a whole charge on the screens
#                                            (clicks and board commands) and saves one
#                                            screenshot a screen in build/run/screens/
#   scripts/run-station.sh --codes [...]     with codes typed on the screen, judged by the
#                                            station against two demo keys; prints the
#                                            commands that make a start code and a stop code
#                                            (with --xvfb: the charge is played with codes,
#                                            its screenshots in build/run/screens-codes/)
# The sample's users.xml lists the demo badge 04A1B2C3 as an administrator: it is accepted
# without the central system, with codes on too. The board simulator takes its commands from
# this terminal (type them while the station runs), and from another terminal through a named
# pipe:
#   plug 12      badge 04A1B2C3      unplug 12        (docs/tools.md lists them)
#   echo 'plug 12' > <root>/board_sim.cmd
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"

usage() { echo "usage: scripts/run-station.sh [--codes] [--xvfb] [--keep]" >&2; exit 2; }
codes=0
xvfb=0
keep=0
for argument in "$@"; do
  case "$argument" in
    --codes) codes=1 ;;
    --xvfb) xvfb=1 ;;
    --keep) keep=1 ;;
    *) usage ;;
  esac
done

# STATION_BUILD names a build folder to run from as it is (the tests' own build, for the scripted
# charge in CI); otherwise build/run is brought up to date first.
build="${STATION_BUILD:-}"
if [ -z "$build" ]; then
  build="$top/build/run"
  bash "$here/build.sh" "$build" -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
fi
program="$build/main/Orvanta-v2-2-Kelmo-a2"
board_sim="$build/tools/board_sim/board_sim"

root="$(mktemp -d /tmp/station-XXXXXX)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$keep" = 1 ]; then
    echo "run-station: station root kept in $root"
  else
    rm -rf "$root"
    echo "run-station: station root $root removed (--keep keeps it)"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

bash "$here/station-sample.sh" "$root"
export STATION_ROOT="$root"
echo "run-station: station root $root"
badge=04A1B2C3
printf '<USERS><list type="admin" version="0"><user UID="%s"/></list></USERS>\n' "$badge" \
  > "$root/home/root/users.xml"
echo "run-station: demo administrator badge $badge (type: badge $badge)"

# Codes typed on the screen: the identification page gets its code field and keypad, and the
# station judges the codes itself (local validation) against two keys that this sample root
# alone holds (the built-in ones are the same on every station). The keys go at the end of the
# station information, which keeps the sample's mode: its owner's alone.
if [ "$codes" = 1 ]; then
  start_key=DemoStart
  stop_key=DemoStop
  sed -i -e 's|^\( *\)<badge>|\1<otp><enable>true</enable></otp>\n\1<badge>|' \
    -e 's|<serveur>true</serveur>|<serveur>false</serveur>|' \
    -e 's|<locale>false</locale>|<locale>true</locale>|' "$root/home/root/setup.xml"
  printf 'TOTP_keyB\n%s\nTOTP_keyA\n%s\n' "$start_key" "$stop_key" >> "$root/home/root/BornePrincipale.txt"
  # oathtool takes a key in hexadecimal: the key's text, then the zero byte the station adds.
  hex_key() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; echo 00; }
  start_code="oathtool --totp -d 6 -s 30 $(hex_key "$start_key")"
  stop_code="oathtool --totp -d 6 -s 30 $(hex_key "$stop_key")"
  echo "run-station: codes typed on the screen, judged by the station: start key (TOTP_keyB) $start_key, stop key (TOTP_keyA) $stop_key"
  echo "run-station: start code: $start_code"
  echo "run-station: stop code: $stop_code"
fi

# The energy-management service, on the sample's grid parameters, on a free port that the
# station's sessions are given.
# Both reach each other at the station's own address (eth0's, loopback without it); the
# sessions' set-point servers take free ports, so that the demo runs beside another station on
# the same machine.
mkdir -p "$root/etc/db"
cp "$top/gridwarden/db/ems-model.sql" "$root/etc/db/ems-model.sql"
interface=lo
ip -4 -o addr show dev eth0 2>/dev/null | grep -q inet && interface=eth0
printf 'ems=%s\neth=%s\n' "$interface" "$interface" > "$root/etc/quenvarutils/connectivity.conf"
export STATION_EVSE_PORT_BASE=0
GRIDWARDEN_PORT=0 DLT_LOCAL_PRINT_MODE=FORCE_ON "$build/gridwarden/gridwarden" \
  > "$root/gridwarden.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q 'waiting for connection on port [0-9]*\.\.\.' "$root/gridwarden.log" 2>/dev/null && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
ems_port="$(sed -n 's/.*waiting for connection on port \([0-9]*\)\.\.\..*/\1/p' "$root/gridwarden.log" | head -1)"
if [ -z "$ems_port" ]; then
  echo "run-station: gridwarden did not start:" >&2
  cat "$root/gridwarden.log" >&2
  exit 1
fi
export GRIDWARDEN_PORT="$ems_port"
echo "run-station: gridwarden on port $ems_port, its log in $root/gridwarden.log"

# The boards: the AC board, the DC board and the power unit, played on the simulated bus.
mkdir -p "$root/can"
export CAN_SIM_DIR="$root/can"
commands="$root/board_sim.cmd"
# Its commands come from this terminal too (or from a pipe into this script), unless the run is
# scripted or its input is neither.
if [ "$xvfb" = 0 ] && { [ -t 0 ] || [ -p /dev/stdin ]; }; then
  "$board_sim" --commands "$commands" <&0 > "$root/board_sim.log" 2>&1 &
else
  "$board_sim" --no-stdin --commands "$commands" > "$root/board_sim.log" 2>&1 &
fi
pids+=($!)
board_pid=$!
for _ in $(seq 50); do
  [ -p "$commands" ] && break
  kill -0 "$board_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -p "$commands" ]; then
  echo "run-station: the board simulator did not start:" >&2
  cat "$root/board_sim.log" >&2
  exit 1
fi
echo "run-station: board simulator events in $root/board_sim.log; its commands, typed here or from another terminal:"
echo "run-station:   echo 'plug 12' > $commands"

# The central system: the scripted OCPP peer on a free loopback port, to which the station is
# pointed. Each charge point is first answered Pending, then Accepted with a 30 s heartbeat. From
# another terminal the peer goes away and comes back (connections refused meanwhile):
#   echo down > <root>/central.cmd        echo up > <root>/central.cmd
# Its requests are recorded one a line in <root>/central-journal.jsonl.
mkfifo "$root/central.cmd"
exec 3<> "$root/central.cmd"
printf '%s\n' '{"BootNotification": [{"status": "Pending", "interval": 10},' \
  '{"status": "Accepted", "interval": 30}]}' > "$root/central-script.json"
node "$build/tools/central_ocpp/central.js" \
  --wsdl "$build/ocpp-wsdl/OCPP_CentralSystemService_1.6.wsdl" \
  --script "$root/central-script.json" --journal "$root/central-journal.jsonl" \
  <&3 > "$root/central.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  grep -q '^listening ' "$root/central.log" 2>/dev/null && break
  sleep 0.1
done
port="$(sed -n 's/^listening //p' "$root/central.log")"
if [ -z "$port" ]; then
  echo "run-station: the central system did not start:" >&2
  cat "$root/central.log" >&2
  exit 1
fi
sed -i "/^url_OCPP\$/{n;s|.*|http://127.0.0.1:$port/ocpp|}" "$root/home/root/BornePrincipale.txt"
echo "run-station: central system on http://127.0.0.1:$port/ocpp; from another terminal:"
echo "run-station:   echo down > $root/central.cmd      echo up > $root/central.cmd"

# The station's own SOAP server, where the central system calls the station (remote start, reset,
# ...): on a free port rather than the sample's 8080, which something else may hold.
soap_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])')"
sed -i "s|<portEcoute>[0-9]*</portEcoute>|<portEcoute>$soap_port</portEcoute>|" "$root/home/root/setup.xml"
echo "run-station: the station's SOAP server (the central system's calls) on port $soap_port"

if [ "$xvfb" = 1 ]; then
  status=0
  if [ "$codes" = 1 ]; then
    bash "$here/charge-xvfb.sh" "$program" "$root" "$build/screens-codes" "$start_code" "$stop_code" ||
      status=$?
  else
    bash "$here/charge-xvfb.sh" "$program" "$root" "$build/screens" || status=$?
  fi
  exit "$status"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "run-station: no display, running offscreen (use --xvfb for a screenshot)"
fi
# In the background, so that a signal to this script (Ctrl-C, kill, a closed terminal) ends the
# run at once and the clean-up stops the controller.
"$program" &
pids+=($!)
status=0
wait "${pids[-1]}" || status=$?
exit "$status"
