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

# The tests' files go to a private folder in /dev/shm when that is a tmpfs
# with 2 GiB free: the code under test syncs every file it replaces, and on a
# virtual machine's disk those syncs are much of the index and server tests'
# time; in memory they cost nothing. The folder goes when the run ends; others
# may pass through it (a test runs qel as another user in a folder of its own).
# CTest runs one test more than there are cores, since many tests spend part
# of their time waiting on sockets, servers and the programs they start.
shm_free=$(df --output=avail -k /dev/shm 2>/dev/null | tail -1 | tr -dc 0-9)
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ "${shm_free:-0}" -ge 2097152 ] &&
  tests_tmp=$(mktemp -d /dev/shm/vizev-tests.XXXXXX 2>/dev/null) && chmod 711 "$tests_tmp"; then
  trap 'rm -rf "$tests_tmp"' EXIT
  export TMPDIR=$tests_tmp
fi
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build" --output-on-failure -j "$(($(nproc) + 1))"
