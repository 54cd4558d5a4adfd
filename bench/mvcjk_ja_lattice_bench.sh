#!/usr/bin/env bash
# The Japanese lattice segmenter (ja.best.seg) beside MeCab -Owakati
# (mecab-ipadic-utf8) on ja.txt: alternating whole-process runs, each pinned
# to one core, with the median time and peak memory of each side and their
# ratios (and MeCab's time over ours in each pair of runs), in elapsed time
# and in processor time (user + system: on a shared machine, where a pinned
# process may wait for its core, the steadier of the two); then
# word-boundary precision, recall and F1 against MeCab, for the lattice
# segmenter and for the plain one (ja.seg).
#
# With PREVIOUS (the cjk_seg program of an earlier build, run on the same
# ja.best.seg), each round also runs it, and its processor time over ours is
# printed pair by pair with the median: the steady way to tell a change from
# the machine's noise (beside instruction and branch-miss counts).
#
# usage: bench/mvcjk_ja_lattice_bench.sh BUILD_DIR [CORPORA_DIR] [RUNS] [CORE] [PREVIOUS]
set -euo pipefail
build=$1
corpora=${2:-$(dirname "$0")/../../shared/bench/corpora}
runs=${3:-7}
core=${4:-0}
previous=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
seg=$build/tools/segmenter_resources/cjk_seg
res=$build/resources
ipadic=/var/lib/mecab/dic/ipadic-utf8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((i = 1; i <= runs; i++)); do
  taskset -c "$core" /usr/bin/time -a -o "$work/ours.times" -f "%e %M %U %S" \
    "$seg" -c "$res/ja.best.seg" < "$corpora/ja.txt" 2> /dev/null
  taskset -c "$core" /usr/bin/time -a -o "$work/mecab.times" -f "%e %M %U %S" \
    mecab -d "$ipadic" -Owakati "$corpora/ja.txt" -o /dev/null
  if [[ -n $previous ]]; then
    taskset -c "$core" /usr/bin/time -a -o "$work/previous.times" -f "%e %M %U %S" \
      "$previous" -c "$res/ja.best.seg" < "$corpora/ja.txt" 2> /dev/null
  fi
done

# The median of column $2 of file $1.
median() { sort -n -k"$2","$2" "$1" | awk -v k="$2" '{v[NR] = $k} END {print v[int((NR + 1) / 2)]}'; }
ours_s=$(median "$work/ours.times" 1)
ours_kb=$(median "$work/ours.times" 2)
mecab_s=$(median "$work/mecab.times" 1)
mecab_kb=$(median "$work/mecab.times" 2)
echo "runs: $runs each, alternating, core $core (medians of whole processes)"
echo "ours ja.best.seg: $ours_s s, $ours_kb KiB peak"
echo "mecab -Owakati:   $mecab_s s, $mecab_kb KiB peak"
awk -v a="$ours_s" -v b="$mecab_s" -v m="$ours_kb" -v n="$mecab_kb" \
  'BEGIN {printf "speed: %.2fx that of MeCab; peak memory: %.2fx that of MeCab\n", b / a, m / n}'
paste -d ' ' "$work/ours.times" "$work/mecab.times" |
  awk '{r[NR] = $5 / $1} END {printf "per pair:"; for (i = 1; i <= NR; i++) printf " %.2f", r[i]; print ""}'
# Processor time: user + system seconds of each run.
awk '{print $3 + $4}' "$work/ours.times" > "$work/ours.cpu"
awk '{print $3 + $4}' "$work/mecab.times" > "$work/mecab.cpu"
ours_cpu=$(median "$work/ours.cpu" 1)
mecab_cpu=$(median "$work/mecab.cpu" 1)
awk -v a="$ours_cpu" -v b="$mecab_cpu" \
  'BEGIN {printf "processor time: ours %.2f s, MeCab %.2f s: %.2fx that of MeCab\n", a, b, b / a}'
paste -d ' ' "$work/ours.cpu" "$work/mecab.cpu" |
  awk '{r[NR] = $2 / $1} END {printf "per pair:"; for (i = 1; i <= NR; i++) printf " %.2f", r[i]; print ""}'
if [[ -n $previous ]]; then
  awk '{print $3 + $4}' "$work/previous.times" > "$work/previous.cpu"
  paste -d ' ' "$work/ours.cpu" "$work/previous.cpu" | awk '$1 > 0 {print $2 / $1}' > "$work/gain"
  echo "previous build over ours, processor time: median $(median "$work/gain" 1)x"
  awk '{printf "%s %.3f", (NR == 1 ? "per pair:" : ""), $1} END {print ""}' "$work/gain"
fi

"$seg" -w "$res/ja.best.seg" < "$corpora/ja.txt" > "$work/ja.best" 2> /dev/null
"$seg" -w "$res/ja.seg" < "$corpora/ja.txt" > "$work/ja.plain" 2> /dev/null
mecab -d "$ipadic" -Owakati "$corpora/ja.txt" -o "$work/ja.mecab"
for test in ja.best ja.plain; do
  echo "== $test against MeCab"
  /usr/bin/python3 "$here/cjk/boundary_agreement.py" --drop-punct "$work/$test" "$work/ja.mecab"
done
