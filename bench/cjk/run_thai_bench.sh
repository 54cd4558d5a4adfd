#!/bin/sh
# Thai segmentation beside Debian's libthai word breaker: the Thai message
# catalogs that Debian packages ship (msgunfmt of
# /usr/share/locale/th/LC_MESSAGES/*.mo, one message a line) cut by
# cjk_seg with th.seg and by libthai (thai_brk_words.c, built here against
# libthai-dev), boundary agreement by boundary_agreement.py (ASCII marks
# dropped on both sides: th.seg leaves them out), then alternating runs of
# whole processes on one core over the text repeated REPEAT times: wall
# seconds, segmentation MB/s (each program's own report, loading apart)
# and peak memory.
#
# usage: bench/cjk/run_thai_bench.sh BUILD_DIR [RUNS] [REPEAT] [CORE]
set -eu
build=$1 runs=${2:-5} repeat=${3:-8} core=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/thai_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/thai_brk_words" "$here/thai_brk_words.c" -lthai
for f in /usr/share/locale/th/LC_MESSAGES/*.mo; do
  msgunfmt "$f" 2>/dev/null | grep -a '^msgstr "' | sed 's/^msgstr "//; s/"$//'
done | iconv -c -f UTF-8 -t UTF-8 | grep -v '^$' >"$work/th.txt"
echo "text: $(wc -l <"$work/th.txt") lines, $(wc -c <"$work/th.txt") bytes"
seg="$build/tools/segmenter_resources/cjk_seg"
dict="$build/resources/th.seg"
"$seg" -w "$dict" <"$work/th.txt" >"$work/ours.txt" 2>/dev/null
"$work/thai_brk_words" <"$work/th.txt" >"$work/libthai.txt" 2>/dev/null
python3 "$here/boundary_agreement.py" --drop-punct "$work/ours.txt" "$work/libthai.txt" >"$work/agree.txt"
head -4 "$work/agree.txt"
i=0
while [ $i -lt "$repeat" ]; do cat "$work/th.txt"; i=$((i + 1)); done >"$work/big.txt"
echo "speed: $(wc -c <"$work/big.txt") bytes, $runs alternating runs on core $core"
i=0
while [ $i -lt "$runs" ]; do
  for who in ours libthai; do
    if [ $who = ours ]; then set -- "$seg" -c "$dict"; else set -- "$work/thai_brk_words" -c; fi
    /usr/bin/time -f "$who wall %e s, peak %M KB" taskset -c "$core" "$@" <"$work/big.txt" \
      2>"$work/err" >/dev/null
    echo "$(tail -1 "$work/err"); $(head -1 "$work/err")"
  done
  i=$((i + 1))
done
