#!/bin/sh
# LXUTIL's boolean queries beside Xapian's, on the index of one corpus.
#
# One qel job imports the corpus, builds and opens its full-text index in a
# stored context (SEARCH BUILD LOAD) and then runs the fixed queries of
# queries.tsv (peers/make_queries.py) one step each, as STOBSEARCH= texts at
# TO=10: a word "w", "+a +b" for both words, "a b" for either, '"a b"' for
# the phrase; each query's step is followed by a SEARCH UNDO step. The job's
# whole time, its peak RSS and the mean of its "Querying Index" phases (the
# search and the writing of its OUTPUT DOC= rows; printed to the
# millisecond) are reported, then the median and p99 of each query step's
# own wall time in a host session (bench/host_lxutil_query_bench.cpp), per
# query form. Xapian (peers/xapian_index.py with positions, then
# peers/xapian_query.py: the same queries, top 10 by BM25, in process) runs
# on the same corpus and core in the same run.
#
# usage: bench/lxutil_query_bench.sh BUILD_DIR [CORPUS.csv] [BENCH_DIR] [CPU]
#   CORPUS.csv  id,text rows (default BENCH_DIR/corpora/en-large.csv); the
#               queries are drawn from en-large, so another corpus finds fewer
#   BENCH_DIR   the folder of the peers, holding corpora/work/queries.tsv
#               (default /work/shared/bench)
#   CPU         the core both programs run on (default 0)
set -eu
build=$(cd "$1" && pwd)
bench=${3:-/work/shared/bench}
corpus=${2:-$bench/corpora/en-large.csv}
cpu=${4:-0}
py=/usr/bin/python3
queries=$bench/corpora/work/queries.tsv
[ -f "$queries" ] || { echo "no $queries: run peers/setup.sh (or peers/make_queries.py)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -z "${KEEP_LOGS:-}" ] || trap 'echo "work folder: $work"' EXIT

# The rows numbered 1, 2, ... (LXUTIL finds documents by number), and the
# job: one query step and one undo step per query.
$py - "$corpus" "$queries" "$work" <<'PYEOF'
import csv, sys
corpus, queries, work = sys.argv[1:4]
rows = csv.reader(open(corpus, newline="", encoding="utf-8"))
next(rows)
out = csv.writer(open(work + "/docs.csv", "w", newline="", encoding="utf-8"))
out.writerow(["_document_", "text"])
for n, row in enumerate(rows, 1):
    out.writerow([n, " ".join(row[1].split())])
forms = {"term": "{0}", "and": "+{0} +{1}", "or": "{0} {1}", "phrase": '"{0} {1}"'}
with open(work + "/queries.qel", "w", encoding="utf-8") as job:
    job.write('options encoding=utf-8;\nlibname b "%s/b.db";\n' % work)
    job.write('proc import file="%s/docs.csv" out=b.docs; run;\n' % work)
    job.write("proc lxutil doc=b.docs text=text time;\n"
              "  control initial memloc='q';\n"
              "  search build load indexpath=\"%s/ix\" indexname='en';\nrun;\n" % work)
    for line in open(queries, encoding="utf-8"):
        i, kind, a, b = line.rstrip("\n").split("\t")
        text = forms[kind].format(a, b)
        job.write("proc lxutil time;\n  control memloc='q';\n"
                  "  search stobsearch='%s' to=10;\n  output doc=work.hits;\nrun;\n"
                  "proc lxutil;\n  control memloc='q';\n  search undo;\nrun;\n" % text)
    job.write("proc lxutil;\n  control memloc='q' release;\nrun;\n")
PYEOF
mkdir -p "$work/ix"

peak() { sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$1"; }
wall() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): \(.*\)/\1/p' "$1"; }

/usr/bin/time -v taskset -c "$cpu" "$build/host/qel" run "$work/queries.qel" \
  > "$work/queries.log" 2> "$work/queries.time" || {
  tail -40 "$work/queries.log" >&2
  exit 1
}
size=$(du -cb "$work"/ix/en.* | tail -1 | cut -f1)
# The phase timings are printed to the millisecond: their mean is what they
# tell at this scale.
phase_ms=$(sed -n 's/.*Querying Index: \([0-9.]*\) seconds.*/\1/p' "$work/queries.log" |
  awk '{s += $1; n++} END {if (n) printf "%d queries, mean %.0f us", n, s / n * 1e6}')
echo "lxutil job (import, build, $phase_ms per Querying Index phase):" \
  "whole process $(wall "$work/queries.time"), peak $(($(peak "$work/queries.time") / 1024)) MiB," \
  "index $(echo "$size" | awk '{printf "%.1f", $1 / 1e6}') MB"

# Per query, to the microsecond: each query step's wall time in a host
# session (bench/host_lxutil_query_bench.cpp; a build with VIZEV_BENCH=ON).
if [ -x "$build/bench/host_lxutil_query_bench" ]; then
  mkdir -p "$work/ix2"
  QELROOT=${QELROOT:-$build} LXUTIL_QUERY_DOCS="$work/docs.csv" LXUTIL_QUERIES="$queries" \
    LXUTIL_QUERY_INDEX_DIR="$work/ix2" taskset -c "$cpu" \
    "$build/bench/host_lxutil_query_bench" 2>/dev/null | grep BM_ | tr -s ' ' |
    sed 's/^/lxutil query steps: /'
else
  echo "lxutil query steps: $build/bench/host_lxutil_query_bench not built (VIZEV_BENCH=ON)"
fi

taskset -c "$cpu" $py "$bench/peers/xapian_index.py" "$corpus" "$work/xapian-pos" > /dev/null
/usr/bin/time -v taskset -c "$cpu" $py "$bench/peers/xapian_query.py" "$work/xapian-pos" \
  > "$work/xapian.log" 2> "$work/xapian.time"
xsize=$(du -sb "$work/xapian-pos" | cut -f1)
echo "xapian BM25 top 10: peak $(($(peak "$work/xapian.time") / 1024)) MiB (queries)," \
  "index $(echo "$xsize" | awk '{printf "%.1f", $1 / 1e6}') MB"
echo "  $(tr '\n' ' ' < "$work/xapian.log")"
