#!/bin/sh
# Index building side by side with the Xapian peer, in paired alternating
# runs on one core each (the machine's speed drifts; pairs keep the two
# sides under the same conditions).
#
#   bench/mvix_build_bench.sh BUILD_DIR [PAIRS] [CPU]
#
# Corpus: the shared en-large.csv; positions on, one field, no concordance
# (MVIX_BENCH_CCD=1 in the environment adds it). Prints per run the whole
# process's wall seconds and peak RSS (GNU time) and each side's own
# figures.
set -eu
build=$1
pairs=${2:-3}
cpu=${3:-2}
bench=/work/shared/bench
corpus=${MVIX_BENCH_CORPUS:-$bench/corpora/en-large.csv}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=1
while [ "$i" -le "$pairs" ]; do
  echo "== pair $i: vizev"
  MVIX_BENCH_CORPUS=$corpus /usr/bin/time -f 'whole process: %e s, peak RSS %M KiB' \
    taskset -c "$cpu" "$build/bench/mvix_build_bench" --benchmark_format=console 2>&1 |
    grep -E 'BM_BuildIndex|whole process'
  echo "== pair $i: xapian"
  (cd "$bench/peers" && /usr/bin/time -f 'whole process: %e s, peak RSS %M KiB' \
    taskset -c "$cpu" /usr/bin/python3 xapian_index.py "$corpus" "$work/xapian" 2>&1)
  i=$((i + 1))
done
