#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: first the
# whole project, then the engine's tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
# Both builds carry line tables only (-g1): enough for the file and line of a
# failure or a sanitizer report, and about a third cheaper to compile than
# full debug information. The sanitizer build holds only the engine, its
# tests and the fuzz replays, compiled at -O1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc)
BUILD_DIR=$root/build "$root/scripts/build.sh" -DVIZEV_DEBUG_INFO=-g1
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

if [ "${VIZEV_SKIP_SANITIZE:-0}" != 1 ]; then
  BUILD_DIR=$root/build-asan "$root/scripts/build.sh" -DVIZEV_SANITIZE=ON -DVIZEV_ENGINE_TESTS_ONLY=ON \
    -DVIZEV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZEV_DEBUG_INFO=-g1
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
fi
