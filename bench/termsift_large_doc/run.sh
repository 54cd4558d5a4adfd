#!/bin/sh
# One large document through TERMSIFT NAMEDFILE with tagging and stemming,
# beside the same text as the rows of en-large.csv (the per-byte reference),
# in alternating runs of whole processes on one core each: seconds, seconds
# per MB, and peak memory as a multiple of the document's size.
#
# usage: bench/termsift_large_doc/run.sh CORPORA_DIR [SIZES] [PAIRS] [CPU]
#   CORPORA_DIR holds en-large.csv (../shared/bench/make_corpora.sh)
#   SIZES  document sizes in MB (default "1 2 4 8 16 60"); a document is
#          en-large's texts, one a line, cut at a line end (repeated past
#          its 20 MB)
#   PAIRS  runs of each (default 2); CPU the core (default 1)
# Needs a build ($BUILD, default build/). Work files go to $WORKDIR (default
# /tmp/termsift_large_doc_bench). With $BEFORE naming another build's qel,
# the tables of each document are also compared with that build's, row by
# row.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
corpora=$(cd "${1:?usage: run.sh CORPORA_DIR [SIZES] [PAIRS] [CPU]}" && pwd)
sizes=${2:-1 2 4 8 16 60}
pairs=${3:-2}
cpu=${4:-1}
build=${BUILD:-$top/build}
work=${WORKDIR:-/tmp/termsift_large_doc_bench}
qel=$build/host/qel
mkdir -p "$work"
cd "$work"

/usr/bin/python3 - "$corpora/en-large.csv" "$work" $sizes <<'PY'
import csv, os, sys
src, work, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
texts = [r[1] for r in csv.reader(open(src, encoding="utf-8", newline=""))][1:]
blob = "\n".join(texts).encode("utf-8")
open(os.path.join(work, "rows-bytes.txt"), "w").write("%d\n" % sum(len(t.encode("utf-8")) for t in texts))
for mb in sizes:
    path = os.path.join(work, "doc%d.txt" % mb)
    if os.path.exists(path):
        continue
    n = mb * 1000000
    data = blob
    while len(data) < n:
        data = data + b"\n" + blob
    data = data[:n]
    open(path, "wb").write(data[:data.rfind(b"\n")])
PY

job() {  # job NAME DATA_STEP_OPTIONS: the TERMSIFT job file NAME.qel
  cat > "$1.qel" <<JOB
options encoding=utf-8;
proc import file="$2" out=work.docs $3; run;
proc termsift data=work.docs out=work.out key=work.key stemming=yes tagging=yes $4; var $5; run;
proc export data=work.out file="$work/$1-out.csv"; run;
proc export data=work.key file="$work/$1-key.csv"; run;
JOB
}
job rows "$corpora/en-large.csv" "" "" text
for mb in $sizes; do
  printf 'path\n%s\n' "$work/doc$mb.txt" > "files$mb.csv"
  job "doc$mb" "$work/files$mb.csv" 'types="path=char(400)"' namedfile path
done

timed() {  # timed LABEL JOB: appends "label seconds peak_kB"
  /usr/bin/time -f "%e %M" -o time.out taskset -c "$cpu" "$qel" run "$2.qel" > "log-$1.txt" 2>&1 ||
    { echo "$1 failed:"; cat "log-$1.txt"; exit 1; }
  read -r wall kb < time.out
  echo "$1 $wall $kb" >> results.txt
  grep -i "note: termsift.*document.*bytes\|per second" "log-$1.txt" | head -3 | sed "s/^/  $1: /" || true
}

: > results.txt
for mb in $sizes; do
  i=0
  while [ "$i" -lt "$pairs" ]; do
    if [ $((i % 2)) -eq 0 ]; then
      timed "doc$mb" "doc$mb"
      timed "rows-$mb" rows
    else
      timed "rows-$mb" rows
      timed "doc$mb" "doc$mb"
    fi
    i=$((i + 1))
  done
  if [ -n "${BEFORE:-}" ]; then
    sed "s#$work/doc$mb-#$work/before-doc$mb-#" "doc$mb.qel" > "before-doc$mb.qel"
    "$BEFORE" run "before-doc$mb.qel" > "log-before-doc$mb.txt" 2>&1
    for t in out key; do
      if cmp -s "doc$mb-$t.csv" "before-doc$mb-$t.csv"; then
        echo "  doc$mb $t: same rows as $BEFORE ($(wc -l < "doc$mb-$t.csv") lines)"
      else
        echo "  doc$mb $t: DIFFERS from $BEFORE"
      fi
    done
  fi
done

/usr/bin/python3 - "$work" $sizes <<'PY'
import os, statistics, sys
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
rows_bytes = int(open(os.path.join(work, "rows-bytes.txt")).read())
runs = {}
for line in open(os.path.join(work, "results.txt")):
    label, secs, kb = line.split()
    runs.setdefault(label, []).append((float(secs), int(kb)))
print("%6s %9s %9s %11s %11s %9s %9s" % ("MB", "doc s", "s/MB", "rows s/MB", "per-byte x", "peak MiB",
                                         "x size"))
for mb in sizes:
    doc_bytes = os.path.getsize(os.path.join(work, "doc%d.txt" % mb))
    d, r = runs["doc%d" % mb], runs["rows-%d" % mb]
    per = [(x[0] / doc_bytes) / (y[0] / rows_bytes) for x, y in zip(d, r)]
    kb = statistics.median(x[1] for x in d)
    print("%6d %9.2f %9.3f %11.3f %11.2f %9.0f %9.1f" % (
        mb, statistics.median(x[0] for x in d), statistics.median(x[0] for x in d) / doc_bytes * 1e6,
        statistics.median(y[0] for y in r) / rows_bytes * 1e6, statistics.median(per), kb / 1024,
        kb * 1024 / doc_bytes))
    print("   pairs (per-byte ratio): " + ", ".join("%.2f" % p for p in per))
PY
