#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those missing.
# Sourced by build.sh and test.sh; safe to run on its own.
set -euo pipefail

STATION_PACKAGES=(
  # toolchain and test frameworks
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # libraries of the programs
  qt6-base-dev qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qt6-l10n-tools fonts-dejavu-core
  libcurl4-openssl-dev gsoap libgsoap-dev libssl-dev zlib1g-dev uuid-dev
  libtinyxml2-dev libjsoncpp-dev libpoco-dev libmodbus-dev liboath-dev
  libwebsockets-dev libdlt-dev libsqlite3-dev
  # peers and oracles used by the tests
  oathtool dlt-daemon socat vsftpd python3-pyftpdlib sqlite3
  # the schema validator (xmllint) of the scripted OCPP central system and of the SOAP tests
  libxml2-utils
  # real SocketCAN in a virtual machine (scripts/vm-can.sh) and the CAN peers used there
  qemu-system-x86 busybox-static iproute2 can-utils
  # the scripted charge on the screens under Xvfb, its clicks and screenshots
  # (scripts/run-station.sh --xvfb)
  xvfb x11-apps netpbm xdotool
)

# Commands the build runs, with the Debian package that brings each: the OCPP library's build
# fetches the published OCPP schemas with npm and writes its message definitions with python3;
# its tests run an OCPP-J peer under node. A node from another source counts as present.
STATION_COMMANDS=(python3:python3 node:nodejs npm:npm)

missing=()
for p in "${STATION_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
for entry in "${STATION_COMMANDS[@]}"; do
  command -v "${entry%%:*}" >/dev/null 2>&1 || missing+=("${entry#*:}")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
