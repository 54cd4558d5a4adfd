#!/usr/bin/env bash
# The main job: installs what is needed, builds the host and its modules,
# and runs the example job through `qel` (or the job file given). The
# output of setup and build goes to a log file, shown only when they fail,
# so the job's output is the job's log alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
build_log=$(mktemp "${TMPDIR:-/tmp}/qel-build.XXXXXX")
trap 'rm -f "$build_log"' EXIT
fail() {
  echo "qel: the build failed; its output follows." >&2
  cat "$build_log" >&2
  exit 1
}
"$root/scripts/setup.sh" >"$build_log" 2>&1 || fail
cmake -S "$root" -B "$build" -G Ninja >>"$build_log" 2>&1 || fail
# qel, and every module that the build defines (qel_add_module targets
# outside the test module; modules go to the build's lib/ folder, where qel
# looks for them).
targets=(qel)
known=$(cmake --build "$build" --target help 2>>"$build_log" | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p') || fail
for list in "$root"/modules/*/CMakeLists.txt; do
  case $list in */testmod/*) continue ;; esac
  for m in $(grep -hoE 'qel_add_module\(\s*[A-Za-z0-9_]+' "$list" | sed -E 's/qel_add_module\(\s*//'); do
    if grep -qx "$m" <<<"$known"; then targets+=("$m"); fi
  done
done
# The language resources that the text front reads (built when their
# data is installed), found in QELROOT/lexmo/qelmisc; without QELROOT, qel
# looks in the build folder, whose lexmo/qelmisc holds them.
for t in vizev_en_resources vizev_case_mapping; do
  if grep -qx "$t" <<<"$known"; then targets+=("$t"); fi
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >>"$build_log" 2>&1 || fail
job=${1:-$root/examples/demo.qel}
cd "$root"
rc=0
"$build/host/qel" run "$job" || rc=$?
exit "$rc"
