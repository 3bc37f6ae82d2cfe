#!/usr/bin/env bash
# Builds the benchmarks optimised, without sanitizers (build/bench), and runs every one of them,
# on after one that fails. Ends with one table: each figure that has a limit against it (from
# every benchmark, bench/limite.h), and each benchmark that ended in failure with its status.
# Exit status: 0 when every benchmark ended well and every figure is within its limit.
#   scripts/bench.sh [name ...]        only the benchmarks of those names (bench_cartes ...)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/bench"

bash "$here/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DSTATION_TESTS=OFF

limits="$(mktemp -d /tmp/bench-limits-XXXXXX)"
# At the end, the station roots that a benchmark could not remove (stopped on the way).
trap 'rm -rf "$limits"; cmake -P "$here/remove_stale_roots.cmake" > /dev/null' EXIT
failed=()
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  name="$(basename "$b")"
  if (($#)) && ! printf '%s\n' "$@" | grep -qx "$name"; then
    continue
  fi
  echo "== $name"
  status=0
  BENCH_LIMITS="$limits/$name" "$b" || status=$?
  [ "$status" = 0 ] || failed+=("$name | exit status $status")
done

echo
echo "== every figure against its limit"
{
  echo "benchmark | what | figure | limit | verdict"
  for f in "$limits"/*; do
    [ -e "$f" ] || continue
    sed "s/^/$(basename "$f") | /" "$f"
  done
  for line in "${failed[@]+"${failed[@]}"}"; do
    echo "$line | - | - | FAILED"
  done
} | awk -F' [|] ' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) }
    if (NF > columns) columns = NF }
  END { for (r = 1; r <= NR; r++) { line = ""
          for (i = 1; i <= columns; i++) line = line sprintf("%-*s", width[i] + 2, cell[r, i])
          sub(/ +$/, "", line); print line } }'

if ((${#failed[@]})) || grep -qsE '[|] (OVER|OUTSIDE)$' "$limits"/*; then
  exit 1
fi
