#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and UndefinedBehaviorSanitizer
# (one configure, one build tree: build/test), and runs all the tests: first those of this
# machine, then the realcan ones (real SocketCAN) inside a small virtual machine
# (scripts/vm-can.sh) that sees the same build tree.
#   scripts/test.sh [ctest options...]       e.g. scripts/test.sh -R Can
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/test"

# The crash points armed, for the power-cut tests (a station's own build has none).
bash "$here/build.sh" "$dir" -DSTATION_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSTATION_CRASH_POINTS=ON

# Each test carries the environment it needs (the sanitizers' options, Qt offscreen): a plain
# ctest in build/test runs them alike.
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -LE realcan "$@" || status=$?

# The realcan tests share can0: the machine runs them one at a time.
# (Listed first, then searched: grep -q would close the pipe early and, under pipefail, a ctest
# that dies of it would read as "no test".)
realcan_list="$(ctest --test-dir "$dir" -N -L realcan "$@")"
if ! grep -q '^ *Test *#' <<<"$realcan_list"; then
  echo "realcan: no test selected"
elif ! bash "$here/vm-can.sh" --check; then
  echo "realcan: tests skipped: no virtual machine can run on this machine (reason above)"
else
  # The whole tree is shared: the tests read their fixtures and the programs the build made there.
  # An emulated machine that hangs (its kernel stuck, seen under TCG) or ends without the command's
  # status (124, 125: the machine failed, not a test) is started once more; a test's failure is
  # final. A run takes about 70 s under TCG on 8 cores.
  for essai in 1 2; do
    vm_status=0
    bash "$here/vm-can.sh" -w "$top" -i 2 -t 900 -- \
      ctest --test-dir "$dir" --output-on-failure -L realcan "$@" || vm_status=$?
    if [ "$vm_status" != 124 ] && [ "$vm_status" != 125 ]; then
      break
    fi
    [ "$essai" = 2 ] || echo "realcan: the virtual machine failed (status $vm_status); started once more"
  done
  [ "$vm_status" = 0 ] || status=$vm_status
fi
exit "$status"
