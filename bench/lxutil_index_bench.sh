#!/bin/sh
# LXUTIL SEARCH BUILD over a corpus beside Xapian indexing it with positions
# (peers/xapian_index.py), in one run: wall time of each whole process, the
# in-process build time from the step's TIME line "Building Index", peak RSS
# and index size.
#
# usage: bench/lxutil_index_bench.sh BUILD_DIR [CORPUS.csv] [BENCH_DIR]
#   CORPUS.csv  id,text rows (default BENCH_DIR/corpora/en-large.csv)
#   BENCH_DIR   the folder of the peers (default /work/shared/bench)
set -eu
build=$(cd "$1" && pwd)
bench=${3:-/work/shared/bench}
corpus=${2:-$bench/corpora/en-large.csv}
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -z "${KEEP_LOGS:-}" ] || trap 'echo "work folder: $work"' EXIT

# LXUTIL finds documents by number: the rows numbered 1, 2, ...
$py - "$corpus" "$work/docs.csv" <<'PYEOF'
import csv, sys
rows = csv.reader(open(sys.argv[1], newline="", encoding="utf-8"))
next(rows)
out = csv.writer(open(sys.argv[2], "w", newline="", encoding="utf-8"))
out.writerow(["_document_", "text"])
n = 0
for n, row in enumerate(rows, 1):
    out.writerow([n, " ".join(row[1].split())])
print(n, "documents", file=sys.stderr)
PYEOF
docs=$(($(wc -l < "$work/docs.csv") - 1))

mkdir -p "$work/ix"
cat > "$work/import.qel" <<QEL
options encoding=utf-8;
libname b "$work/b.db";
proc import file="$work/docs.csv" out=b.docs; run;
QEL
cat > "$work/build.qel" <<QEL
options encoding=utf-8;
libname b "$work/b.db";
proc lxutil doc=b.docs text=text time;
  control initial release;
  search build indexpath="$work/ix" indexname='en';
run;
QEL
"$build/host/qel" run "$work/import.qel" > "$work/import.log" 2>&1

peak() { sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$1"; }
wall() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): \(.*\)/\1/p' "$1"; }

/usr/bin/time -v "$build/host/qel" run "$work/build.qel" > "$work/build.log" 2> "$work/build.time" || {
  cat "$work/build.log" "$work/build.time" >&2
  exit 1
}
build_s=$(sed -n 's/.*Building Index: \([0-9.]*\) seconds.*/\1/p' "$work/build.log")
size=$(du -cb "$work"/ix/en.* | tail -1 | cut -f1)
echo "lxutil SEARCH BUILD: $docs docs, whole process $(wall "$work/build.time"), in-process ${build_s} s" \
  "($(echo "$docs $build_s" | awk '{printf "%.0f", $1 / $2}') docs/s)," \
  "peak $(($(peak "$work/build.time") / 1024)) MiB, index $(echo "$size" | awk '{printf "%.1f", $1 / 1e6}') MB"

/usr/bin/time -v $py "$bench/peers/xapian_index.py" "$corpus" "$work/xapian-pos" \
  > "$work/xapian.log" 2> "$work/xapian.time"
echo "xapian (positions): $(cat "$work/xapian.log" | tr '\n' ' ') whole process $(wall "$work/xapian.time")," \
  "peak $(($(peak "$work/xapian.time") / 1024)) MiB"
