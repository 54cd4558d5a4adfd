#!/bin/sh
# Benchmarks of the English query speller (tools/en_speller/en_query_spell
# over <build>/resources/en.qspell):
#  1. the 20,000 words of ../shared/bench/peers/make_spell_list.py as
#     one-word queries through correct_query, beside `hunspell -a -d en_US`,
#     both scored by the peer's spell_score.py (words/s from the wall time);
#  2. queries/s over the queries of corpora/work/queries.tsv with a letter
#     altered in about one word of three (fixed seed), with 1 and 8 threads
#     sharing one query speller;
#  3. the time to load the description (binary base and speller files).
#
#   sh bench/mvspell_query_bench.sh BUILD_DIR [ROUNDS]
#
# BENCH_DIR (default /work/shared/bench) holds peers/ and corpora/work/.
set -eu
build=${1:?usage: mvspell_query_bench.sh BUILD_DIR [ROUNDS]}
rounds=${2:-20}
bench=${BENCH_DIR:-/work/shared/bench}
tool=$build/tools/en_speller/en_query_spell
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

words=$bench/corpora/work/spell-words.txt
if [ -f "$words" ]; then
  n=$(wc -l < "$words")
  run() { # name command...
    name=$1; shift
    /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" < "$words" > "$tmp/$name.out"
    read -r wall rss < "$tmp/time"
    echo "$name wall=${wall}s words/s=$(echo "$n / $wall" | bc) peak=$(echo "scale=1; $rss / 1024" | bc)MiB"
  }
  run ours "$tool"
  run peer hunspell -a -d en_US
  echo "ours:"; python3 "$bench/peers/spell_score.py" < "$tmp/ours.out"
  echo "peer:"; python3 "$bench/peers/spell_score.py" < "$tmp/peer.out"
else
  echo "no $words (peers/make_spell_list.py): word list skipped" >&2
fi

queries=$bench/corpora/work/queries.tsv
[ -f "$queries" ] || { echo "no $queries" >&2; exit 1; }
python3 - "$queries" "$tmp/queries.txt" <<'PY'
import random, sys
rng = random.Random(1234)
out = []
for line in open(sys.argv[1], encoding="utf-8"):
    terms = [t for t in line.rstrip("\n").split("\t")[2:] if t]
    words = []
    for w in " ".join(terms).split():
        if len(w) > 3 and rng.random() < 1 / 3:
            i = rng.randrange(1, len(w) - 1)
            w = w[:i] + rng.choice("abcdefghijklmnopqrstuvwxyz") + w[i + 1:]
        words.append(w)
    if words:
        out.append(" ".join(words))
open(sys.argv[2], "w", encoding="utf-8").write("\n".join(out) + "\n")
PY
"$tool" --rate 1 "$rounds" "$tmp/queries.txt"
"$tool" --rate 8 "$rounds" "$tmp/queries.txt"
"$tool" --load 5
