#!/usr/bin/env bash
# Installs what is missing, then configures and builds the station's software.
#   scripts/build.sh [build-dir] [extra cmake options...]
# The default build (build/run) is an optimised one without sanitizers, used to run the station.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"

bash "$here/deps.sh"

dir="${1:-$top/build/run}"
shift || true
cmake -S "$top" -B "$dir" -G Ninja "$@"
cmake --build "$dir"
