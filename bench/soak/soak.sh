#!/usr/bin/env bash
# The soak of the whole station, by hand (never in CI): builds the station and the site of the
# end-to-end scenarios optimised, without sanitizers (build/soak), then charges on it for an hour
# (or as told) and prints its figures.
#   bench/soak/soak.sh [--minutes N] [--charges N] [--coupure N] [--graine N]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$(dirname "$here")")"
dir="$top/build/soak"
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTATION_BENCH=ON
cmake --build "$dir" --target soak_station
exec "$dir/bench/soak_station" "$@"
