#!/usr/bin/env bash
# Alternating runs of the Chinese lattice segmenter against jieba and of the
# plain Japanese segmenter against MeCab -Owakati on the benchmark corpora,
# then word-boundary agreement with both peers.
#
# usage: bench/cjk/run_cjk_bench.sh BUILD_DIR [CORPORA_DIR] [RUNS]
set -euo pipefail
build=$1
corpora=${2:-$(dirname "$0")/../../../shared/bench/corpora}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
seg=$build/tools/segmenter_resources/cjk_seg
res=$build/resources
peers=$(cd "$corpora/../peers" 2>/dev/null && pwd || true)
ipadic=/var/lib/mecab/dic/ipadic-utf8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((i = 1; i <= runs; i++)); do
  /usr/bin/time -f "ours zh: %e s whole, %M KiB" "$seg" -c "$res/zh.best.seg" < "$corpora/zh.txt"
  if [ -n "$peers" ]; then
    (cd "$peers" && /usr/bin/time -f "jieba: %e s whole, %M KiB" /usr/bin/python3 jieba_cut.py "$corpora/zh.txt")
  fi
  /usr/bin/time -f "ours ja: %e s whole, %M KiB" "$seg" -c "$res/ja.seg" < "$corpora/ja.txt"
  /usr/bin/time -f "mecab: %e s whole, %M KiB" mecab -d "$ipadic" -Owakati "$corpora/ja.txt" -o /dev/null
done

"$seg" -w "$res/zh.best.seg" < "$corpora/zh.txt" > "$work/zh.ours" 2> /dev/null
/usr/bin/python3 "$here/jieba_words.py" "$corpora/zh.txt" > "$work/zh.jieba"
/usr/bin/python3 "$here/jieba_words.py" --no-hmm "$corpora/zh.txt" > "$work/zh.jieba-nohmm"
"$seg" -w "$res/ja.seg" < "$corpora/ja.txt" > "$work/ja.ours" 2> /dev/null
mecab -d "$ipadic" -Owakati "$corpora/ja.txt" -o "$work/ja.mecab"
for pair in "zh.ours zh.jieba" "zh.ours zh.jieba-nohmm" "ja.ours ja.mecab"; do
  set -- $pair
  echo "== $1 against $2"
  /usr/bin/python3 "$here/boundary_agreement.py" --drop-punct "$work/$1" "$work/$2"
done
