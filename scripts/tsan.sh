#!/usr/bin/env bash
# Builds with ThreadSanitizer (build/tsan) and runs the tests; run before landing threaded code.
#   scripts/tsan.sh [ctest options...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/tsan"

bash "$here/build.sh" "$dir" -DSTATION_TSAN=ON -DSTATION_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
# Each test carries its environment (TSAN_OPTIONS with scripts/tsan.supp, Qt offscreen).
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
