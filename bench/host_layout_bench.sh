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
# of the tables can be compared on a machine whose load changes. Each figure
# is given per second of wall-clock time and per CPU second (user + system,
# less disturbed by other work on the machine). Work files go to a temporary
# folder that is removed at the end.
set -euo pipefail
csv=$1
shift
rounds=${ROUNDS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-layout-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
rows=$(($(wc -l <"$csv") - 1))

# Runs a command with its output into a file; leaves its wall-clock and CPU
# seconds in $wall and $cpu.
timed() {
  local out=$1 t
  shift
  TIMEFORMAT='%3R %3U %3S'
  t=$({ time "$@" >"$out" 2>&1; } 2>&1)
  wall=$(awk '{ print $1 }' <<<"$t")
  cpu=$(awk '{ print $2 + $3 }' <<<"$t")
}
# The last timed command's figures for n rows.
rate() {
  awk -v n="$1" -v w="$wall" -v c="$cpu" \
    'BEGIN { printf "%.2f s wall (%.0f rows/s), %.2f s CPU (%.0f rows/s)", w, n / w, c, n / c }'
}

for ((round = 1; round <= rounds; ++round)); do
  for qel in "$@"; do
    lib=$work/lib.db
    rm -f "$lib" "$work/out.csv"
    timed "$work/import.log" "$qel" import "$csv" b.docs -L "b=$lib"
    import=$(rate "$rows")
    timed "$work/export.log" "$qel" export b.docs "$work/out.csv" -L "b=$lib"
    export=$(rate "$rows")
    printf '%s\n' "libname b \"$lib\";" \
      'proc termsift data=b.docs out=b.out key=b.terms language="english" tagging=no stemming=no;' \
      '  var text;' 'run;' >"$work/job.qel"
    timed "$work/termsift.log" "$qel" run "$work/job.qel"
    out_rows=$(/usr/bin/python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select count(*) from OUT").fetchone()[0])' "$lib")
    echo "round $round  $qel"
    echo "  import  $rows rows: $import"
    echo "  export  $rows rows: $export"
    echo "  termsift OUT= $out_rows rows, whole job: $(rate "$out_rows")"
    # The step's last line and its progress NOTEs (where the build has them).
    grep -E 'PROCEDURE TERMSIFT used|NOTE: TERMSIFT reading documents' "$work/termsift.log" |
      sed 's/^/  /' || true
  done
done
