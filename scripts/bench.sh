#!/usr/bin/env bash
# Builds the benchmarks optimised, without sanitizers (build/bench), and runs them all.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/bench"

bash "$here/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DSTATION_TESTS=OFF
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
