#!/bin/sh
# BSEARCH queries side by side with the Xapian peer, in paired alternating
# runs on one core each (the machine's speed drifts; pairs keep the two
# sides under the same conditions).
#
#   bench/mvix_search_bench.sh BUILD_DIR [PAIRS] [CPU]
#
# Needs corpora/work/queries.tsv (peers/make_queries.py) and the peer's
# database corpora/work/xapian-pos (peers/xapian_index.py). The first run
# builds the en-large index under MVIX_SEARCH_BENCH_INDEX (default
# /tmp/mvix_search_bench/ix) and keeps it. MVIX_BENCH_DIR names another
# copy of the bench folder (peers/ and corpora/).
set -eu
build=$1
pairs=${2:-3}
cpu=${3:-2}
bench=${MVIX_BENCH_DIR:-/work/shared/bench}
export MVIX_BENCH_QUERIES="$bench/corpora/work/queries.tsv"
i=1
while [ "$i" -le "$pairs" ]; do
  echo "== pair $i: vizev"
  taskset -c "$cpu" "$build/bench/mvix_search_bench" --benchmark_format=console 2>&1 |
    grep -E 'BM_|count differs' | head -20
  echo "== pair $i: xapian"
  (cd "$bench/peers" && taskset -c "$cpu" /usr/bin/python3 xapian_query.py \
    "$bench/corpora/work/xapian-pos" 2>&1 | tail -3)
  i=$((i + 1))
done
