#!/usr/bin/env bash
# Builds with ThreadSanitizer (build/tsan) and runs the tests; run before landing threaded code.
#   scripts/tsan.sh [ctest options...]
# Every test runs to its end. Every process, the programs a test starts included, writes its
# reports to a file of its own in build/tsan/tsan-reports (a process with a report still ends
# with a failure status); the last lines list them and say how many tests ran and how many
# reports were raised. Exit status: ctest's, or 1 when any report file holds a report.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/tsan"

# The crash points armed, for the power-cut tests (a station's own build has none).
bash "$here/build.sh" "$dir" -DSTATION_TSAN=ON -DSTATION_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DSTATION_CRASH_POINTS=ON
# Each test carries its environment (TSAN_OPTIONS with scripts/tsan.supp and the reports'
# folder, Qt offscreen); the run goes on to the last test.
reports_dir="$dir/tsan-reports"
rm -rf "$reports_dir"
mkdir -p "$reports_dir"
log="$dir/tsan-tests.log"
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$log" || status=$?
ran="$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' "$log" || true)"
reports=0
processes=0
for f in "$reports_dir"/report.*; do
    [ -e "$f" ] || continue
    processes=$((processes + 1))
    # A race or a lock-order report (WARNING), or the sanitizer's own error or crash report.
    reports=$((reports + $(grep -cE '(WARNING|ERROR|FATAL): ThreadSanitizer' "$f" || true)))
    echo "== $f"
    grep 'ThreadSanitizer' "$f" || true
done
echo "tsan: $ran tests ran, $reports sanitizer reports from $processes processes ($reports_dir)"
# A report from a program that a test started fails the run too, even where that test passed.
if [ "$status" = 0 ] && ((reports > 0)); then
  echo "tsan: failed: a process raised a sanitizer report (listed above)"
  status=1
fi
exit "$status"
