#!/usr/bin/env bash
# The Japanese lattice segmenter (ja.best.seg) against MeCab -Owakati
# (ipadic-utf8) on ja.txt: alternating whole-process runs, each pinned to
# one core, then word-boundary precision, recall and F1 against MeCab, and
# the same for the plain segmenter (ja.seg) for comparison.
#
# usage: bench/mvcjk_ja_lattice_bench.sh BUILD_DIR [CORPORA_DIR] [RUNS] [CORE]
set -euo pipefail
build=$1
corpora=${2:-$(dirname "$0")/../../shared/bench/corpora}
runs=${3:-5}
core=${4:-0}
here=$(cd "$(dirname "$0")" && pwd)
seg=$build/tools/segmenter_resources/cjk_seg
res=$build/resources
ipadic=/var/lib/mecab/dic/ipadic-utf8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((i = 1; i <= runs; i++)); do
  taskset -c "$core" /usr/bin/time -f "ours ja.best: %e s whole, %M KiB" \
    "$seg" -c "$res/ja.best.seg" < "$corpora/ja.txt"
  taskset -c "$core" /usr/bin/time -f "mecab -Owakati: %e s whole, %M KiB" \
    mecab -d "$ipadic" -Owakati "$corpora/ja.txt" -o /dev/null
done

"$seg" -w "$res/ja.best.seg" < "$corpora/ja.txt" > "$work/ja.best" 2> /dev/null
"$seg" -w "$res/ja.seg" < "$corpora/ja.txt" > "$work/ja.plain" 2> /dev/null
mecab -d "$ipadic" -Owakati "$corpora/ja.txt" -o "$work/ja.mecab"
for test in ja.best ja.plain; do
  echo "== $test against MeCab"
  /usr/bin/python3 "$here/cjk/boundary_agreement.py" --drop-punct "$work/$test" "$work/ja.mecab"
done
