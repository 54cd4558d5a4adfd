#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the whole
# project, and the engine's tests and fuzz replays a second time against the
# engine built under AddressSanitizer and UndefinedBehaviorSanitizer (tests
# named "asan:…").
#
# One build holds both engines: each engine test program is compiled once and
# linked twice, so the sanitized phase costs only the engine's own objects.
# Only the sanitized engine carries debug information, line tables (-g1): the
# file and line of a sanitizer's report. Nothing reads the rest's (a failed
# assertion names its file and line by itself), which is built without it
# (-g0). The engine's sources compile in batches of eight to a translation
# unit (VIZEV_ENGINE_UNITY, vizev/CMakeLists.txt), which cuts the engine's
# compile time, plain and sanitized. The benchmarks, which no test runs, are
# left out (a build configured by hand has them). The build uses Clang, which
# compiles the test code in about 0.6 of GCC's time; warnings are errors
# under both compilers, and scripts/run.sh builds with the system's default
# compiler. VIZEV_SKIP_SANITIZE=1 leaves the sanitized engine out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

asan=ON
if [ "${VIZEV_SKIP_SANITIZE:-0}" = 1 ]; then
  asan=OFF
fi
CC=${CC:-clang} CXX=${CXX:-clang++} BUILD_DIR=$root/build "$root/scripts/build.sh" -DVIZEV_DEBUG_INFO=-g0 -DVIZEV_ASAN_DEBUG_INFO=-g1 \
  -DVIZEV_ASAN_TESTS=$asan -DVIZEV_BENCH=OFF -DVIZEV_ENGINE_UNITY=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
