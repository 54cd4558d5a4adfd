#!/usr/bin/env bash
# The main job: installs what is needed, builds the host and its modules,
# and runs the example job through `qel` (or the job file given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target qel
job=${1:-$root/examples/demo.qel}
cd "$root"
exec "$build/host/qel" run "$job"
