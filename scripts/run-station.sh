#!/usr/bin/env bash
# Installs what is missing, builds the station's software (build/run) and runs the station.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"

bash "$here/build.sh" "$top/build/run" -DSTATION_TESTS=OFF

echo "run-station: the foundation is built (log-line utility, test seams, simulated CAN bus and its"
echo "tools in build/run/tools/); the station controller itself is not built yet."
