#!/usr/bin/env bash
# Runs the host tests of build/test (built by scripts/test.sh) on a machine held busy: CTest at
# three times the cores, beside twice the cores of busy loops. A test that goes red or hangs
# here waits a fixed time or races; the loops are stopped however the run ends.
#   scripts/test-busy.sh [ctest options...]       e.g. scripts/test-busy.sh -R Voie
# Exit status: ctest's. The realcan tests are left out: they run in their virtual machine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/test"
cores="$(nproc)"

boucles=()
ctest_pid=""
arreter() {
  if [ -n "$ctest_pid" ]; then kill "$ctest_pid" 2>/dev/null || true; fi
  for pid in "${boucles[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap arreter EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

for ((i = 0; i < 2 * cores; i++)); do
  yes >/dev/null &
  boucles+=("$!")
done
# In the background, so that a signal to this script is handled at once (wait returns).
ctest --test-dir "$dir" --output-on-failure -j "$((3 * cores))" -LE realcan "$@" &
ctest_pid=$!
status=0
wait "$ctest_pid" || status=$?
ctest_pid=""
exit "$status"
