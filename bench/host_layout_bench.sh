#!/usr/bin/env bash
# Rows per second of the host's data-set writes and reads through `qel`:
# import of a CSV file, export of the data set, and the OUT= table written by
# a TERMSIFT step (tagging and stemming off) over the same documents.
#
#   bench/host_layout_bench.sh CSV QEL [QEL ...]
#
# CSV is a file with the columns id,text, e.g. en-large.csv that
# /work/shared/bench/make_corpora.sh builds (140,736 documents). Each QEL is
# the qel executable of one build (its modules in the build's lib/ folder);
# the builds are run in turn, ROUNDS times (default 2), so that two layouts
# of the tables can be compared on a machine whose load changes. Work files
# go to a temporary folder that is removed at the end.
set -euo pipefail
csv=$1
shift
rounds=${ROUNDS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-layout-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
rows=$(($(wc -l <"$csv") - 1))

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.2f s, %.0f rows/s", b - a, n / (b - a) }'; }

for ((round = 1; round <= rounds; ++round)); do
  for qel in "$@"; do
    lib=$work/lib.db
    rm -f "$lib" "$work/out.csv"
    t0=$(now)
    "$qel" import "$csv" b.docs -L "b=$lib" >"$work/import.log" 2>&1
    t1=$(now)
    "$qel" export b.docs "$work/out.csv" -L "b=$lib" >"$work/export.log" 2>&1
    t2=$(now)
    cat >"$work/job.qel" <<EOF
libname b "$lib";
proc termsift data=b.docs out=b.out key=b.terms language="english" tagging=no stemming=no;
  var text;
run;
EOF
    "$qel" run "$work/job.qel" >"$work/termsift.log" 2>&1
    # The step's own time and the rows of OUT= from its last line.
    last=$(grep 'PROCEDURE TERMSIFT used' "$work/termsift.log" || true)
    out_rows=$(/usr/bin/python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select count(*) from OUT").fetchone()[0])' "$lib")
    t3=$(now)
    echo "round $round  $qel"
    echo "  import  $rows rows: $(rate "$rows" "$t0" "$t1")"
    echo "  export  $rows rows: $(rate "$rows" "$t1" "$t2")"
    echo "  termsift OUT= $out_rows rows, whole job: $(rate "$out_rows" "$t2" "$t3")"
    [ -n "$last" ] && echo "  $last"
  done
done
