#!/bin/sh
# Side-by-side benchmark of the English speller against the peer: the 20,000
# words of ../shared/bench/peers/make_spell_list.py (18,000 correct, 2,000
# one-edit misspellings) through our en_spell and `hunspell -a -d en_US`, in
# alternating pairs (ours, peer, ours, peer, ...), one thread, whole process
# measured from outside (/usr/bin/time: wall seconds and peak RSS). Each
# output is scored by the peer's spell_score.py unchanged.
#
#   sh bench/speller/run_spell_bench.sh BUILD_DIR [PAIRS]
#
# BENCH_DIR (default /work/shared/bench) holds peers/ and corpora/work/.
set -eu
build=${1:?usage: run_spell_bench.sh BUILD_DIR [PAIRS]}
pairs=${2:-3}
bench=${BENCH_DIR:-/work/shared/bench}
words=$bench/corpora/work/spell-words.txt
ours=$build/tools/en_speller/en_spell
[ -f "$words" ] || { echo "no $words: run make_corpora.sh and peers/make_spell_list.py" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=$(wc -l < "$words")
run() { # name command...
  name=$1; shift
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" < "$words" > "$tmp/$name.out"
  read -r wall rss < "$tmp/time"
  echo "$name wall=${wall}s words/s=$(echo "$n / $wall" | bc) peak=$(echo "scale=1; $rss / 1024" | bc)MiB"
}
i=0
while [ "$i" -lt "$pairs" ]; do
  run ours "$ours"
  run peer hunspell -a -d en_US
  i=$((i + 1))
done
echo "ours:"; python3 "$bench/peers/spell_score.py" < "$tmp/ours.out"
echo "peer:"; python3 "$bench/peers/spell_score.py" < "$tmp/peer.out"
# The correct words our speller rejects.
python3 - "$bench/corpora/work/spell-key.tsv" "$tmp/ours.out" <<'PY'
import sys
key = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
res = [l for l in open(sys.argv[2]).read().split("\n")[1:] if l != ""]
bad = [w for (i, w, kind, t), r in zip(key, res) if kind == "correct" and r[0] not in "*+-"]
print("correct words rejected by ours:", len(bad), " ".join(bad))
PY
