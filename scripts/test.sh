#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and UndefinedBehaviorSanitizer
# (one configure, one build tree: build/test), and runs all the tests.
#   scripts/test.sh [ctest options...]       e.g. scripts/test.sh -R Can
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
dir="$top/build/test"

bash "$here/build.sh" "$dir" -DSTATION_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt programs in tests never need a display.
export QT_QPA_PLATFORM=offscreen

ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
