#!/usr/bin/env bash
# Word-boundary agreement of the Traditional Chinese lattice segmenter
# (zht.best.seg) with jieba over the benchmark's zh.txt converted to
# traditional characters by the opencc command with the tables the
# segmenter is built from (s2t: standard forms; s2twp: Taiwan forms and
# vocabulary): the reference is jieba's words of zh.txt, converted the same
# way, line by line. Also zht.best.seg over the simplified text itself, and
# the times of each run.
#
# usage: bench/cjk/run_zht_bench.sh BUILD_DIR [CORPORA_DIR]
set -euo pipefail
build=$1
corpora=${2:-$(dirname "$0")/../../../shared/bench/corpora}
here=$(cd "$(dirname "$0")" && pwd)
seg=$build/tools/segmenter_resources/cjk_seg
res=$build/resources
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/jieba_words.py" "$corpora/zh.txt" > "$work/zh.jieba"
for config in s2t s2twp; do
  opencc -c "$config.json" -i "$corpora/zh.txt" -o "$work/zh.$config"
  opencc -c "$config.json" -i "$work/zh.jieba" -o "$work/zh.jieba.$config"
  "$seg" -w "$res/zht.best.seg" < "$work/zh.$config" > "$work/zh.ours.$config"
  echo "== zht.best.seg over zh.txt converted with $config, against jieba's words converted"
  /usr/bin/python3 "$here/boundary_agreement.py" --drop-punct "$work/zh.ours.$config" \
    "$work/zh.jieba.$config"
done
"$seg" -w "$res/zht.best.seg" < "$corpora/zh.txt" > "$work/zh.ours"
echo "== zht.best.seg over zh.txt itself, against jieba"
/usr/bin/python3 "$here/boundary_agreement.py" --drop-punct "$work/zh.ours" "$work/zh.jieba"
