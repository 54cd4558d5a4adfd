#!/usr/bin/env bash
# The main job: installs what is needed, builds the host, its modules, the
# language resources (English with its entity rule file, German, French,
# Spanish, Chinese, Japanese, Korean, Arabic, Thai), the speller and query
# speller, and the tools the README and doc/ name (en_tag, en_tag_eval,
# en_spell, en_query_spell, cjk_seg, _vix, vix_scheduler, rule_tool), and
# runs the example job through `qel` (or the job file given). Afterwards every job of
# examples/ runs.
#
# It says what it is doing as it goes ("run.sh: ..." lines: installing,
# configuring, building with the count of targets and of build steps done,
# running). The full output of setup and build goes to a log file that it
# names at the start (BUILD_DIR/run-build.log); when a stage fails, the end of
# that log is shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
mkdir -p "$build"
build_log=$build/run-build.log
: >"$build_log"
say() { echo "run.sh: $*" >&2; }
fail() {
  say "$1 failed; the last lines of $build_log follow (the whole output is there)."
  tail -n 40 "$build_log" >&2
  exit 1
}
say "build output goes to $build_log"

# Setup prints a "setup: ..." line before each install; those are shown.
say "checking the packages the build needs (scripts/setup.sh)"
set +e
"$root/scripts/setup.sh" 2>&1 | tee -a "$build_log" | sed -un 's/^setup: /run.sh: /p' >&2
rc=${PIPESTATUS[0]}
set -e
((rc == 0)) || fail "installing the packages"

say "configuring $build"
cmake -S "$root" -B "$build" -G Ninja >>"$build_log" 2>&1 || fail "configuring"

# qel, and every module that the build defines (qel_add_module targets
# outside the test module; modules go to the build's lib/ folder, where qel
# looks for them).
targets=(qel)
known=$(cmake --build "$build" --target help 2>>"$build_log" | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p') ||
  fail "listing the targets"
for list in "$root"/modules/*/CMakeLists.txt; do
  case $list in */testmod/*) continue ;; esac
  for m in $(grep -hoE 'qel_add_module\(\s*[A-Za-z0-9_]+' "$list" | sed -E 's/qel_add_module\(\s*//'); do
    if grep -qx "$m" <<<"$known"; then targets+=("$m"); fi
  done
done
# The language resources that the text front reads (built when their data is
# installed), found in QELROOT/lexmo/qelmisc; without QELROOT, qel looks in
# the build folder, whose lexmo/qelmisc holds them. The tools of the README
# and doc/ come with them.
for t in vizev_en_resources vizev_case_mapping vizev_en_liti vizev_de_resources \
  vizev_fr_resources vizev_es_resources vizev_cjk_resources vizev_uhtagger_resources \
  vizev_en_speller vizev_en_query_speller en_tag en_tag_eval en_spell en_query_spell cjk_seg \
  _vix vix_scheduler rule_tool; do
  if grep -qx "$t" <<<"$known"; then targets+=("$t"); fi
done

# Ninja numbers its steps "[done/total]"; one line every 5 seconds says how
# far the build is, so a long build is never silent.
say "building ${#targets[@]} targets (${targets[*]}) with $(nproc) jobs"
set +e
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" 2>&1 | tee -a "$build_log" | {
  last=$SECONDS
  step=""
  while IFS= read -r line; do
    if [[ $line == *"ninja: no work to do"* ]]; then step=""; fi
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] && ((BASH_REMATCH[1] > 0)); then
      step="${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
      if ((SECONDS - last >= 5)); then
        say "build step $step"
        last=$SECONDS
      fi
    fi
  done
  if [ -n "$step" ]; then say "build ended at step $step"; else say "nothing to build"; fi
}
rc=${PIPESTATUS[0]}
set -e
((rc == 0)) || fail "building"

job=${1:-$root/examples/demo.qel}
cd "$root"
say "running $job"
rc=0
"$build/host/qel" run "$job" || rc=$?
exit "$rc"
