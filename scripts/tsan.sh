#!/usr/bin/env bash
# Builds with ThreadSanitizer (build/tsan) and runs the tests; run before landing threaded code.
#   scripts/tsan.sh [ctest options...]
# Every test runs to its end and shows every report of its process (a process with a report
# still ends with a failure status); the last lines say how many tests ran and how many reports
# were raised.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/tsan"

bash "$here/build.sh" "$dir" -DSTATION_TSAN=ON -DSTATION_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
# Each test carries its environment (TSAN_OPTIONS with scripts/tsan.supp, Qt offscreen); every
# report is shown and fails its test, and the run goes on to the last test.
log="$dir/tsan-tests.log"
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$log" || status=$?
ran="$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' "$log" || true)"
reports="$(grep -c 'WARNING: ThreadSanitizer' "$log" || true)"
echo "tsan: $ran tests ran, $reports sanitizer reports in the failed tests' output ($log)"
exit "$status"
