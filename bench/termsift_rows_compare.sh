#!/usr/bin/env bash
# KEY= and OUT= of a TERMSIFT step from two builds over a whole corpus,
# compared row by row in the four settings of the TermsiftSameRows test
# (tagging and stemming off and on, each with and without the test's STOP=
# list and SYN= table):
#
#   bench/termsift_rows_compare.sh QEL_BEFORE QEL_AFTER
#
# Each QEL is the qel executable of one build (its modules in the build's
# lib/ folder, its resources in the build folder, which becomes QELROOT).
# The corpus is imported once (CORPUS, default
# /work/shared/bench/corpora/en-large.csv); every step's tables are
# exported to CSV and compared byte for byte. Prints one line per setting
# and table (rows, MD5, same or differs) and exits 1 when any differs or a
# step fails.
set -euo pipefail
[ $# -eq 2 ] || {
  echo "usage: $0 QEL_BEFORE QEL_AFTER" >&2
  exit 2
}
corpus=${CORPUS:-/work/shared/bench/corpora/en-large.csv}
rows=$(cd "$(dirname "$0")/../modules/termsift/tests/rows" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/termsift-rows.XXXXXX")
trap 'rm -rf "$work"' EXIT

before=$1
"$before" import "$corpus" in.docs -L in="$work/in.db" --types id=char\(16\) >/dev/null
"$before" import "$rows/stop.csv" in.stop -L in="$work/in.db" >/dev/null
"$before" import "$rows/syn.csv" in.syn -L in="$work/in.db" --types category=char\(8\) >/dev/null

settings=(
  "plain|tagging=no stemming=no"
  "tagged|tagging=yes stemming=yes"
  "plain_lists|tagging=no stemming=no stop=in.stop syn=in.syn"
  "tagged_lists|tagging=yes stemming=yes stop=in.stop syn=in.syn"
)
failed=0
for s in "${settings[@]}"; do
  name=${s%%|*} options=${s#*|}
  printf 'options encoding=utf-8;\nproc termsift data=in.docs out=o.out key=o.key %s;\n  var text;\nrun;\n' \
    "$options" >"$work/step.qel"
  for side in before after; do
    qel=$1
    [ $side = after ] && qel=$2
    root=$(dirname "$(dirname "$qel")")
    rm -f "$work/o.db"
    if ! QELROOT=$root "$qel" run "$work/step.qel" --module-dir "$root/lib" -L in="$work/in.db" \
      -L o="$work/o.db" >"$work/log" 2>&1; then
      echo "$name: the step of $qel failed"
      tail -5 "$work/log"
      exit 1
    fi
    for t in out key; do
      "$qel" export "o.$t" "$work/$side.$t.csv" -L o="$work/o.db" >/dev/null
    done
  done
  for t in out key; do
    n=$(($(wc -l <"$work/after.$t.csv") - 1))
    sum=$(md5sum <"$work/after.$t.csv" | cut -c1-32)
    if cmp -s "$work/before.$t.csv" "$work/after.$t.csv"; then
      echo "$name ${t^^}=: $n rows, md5 $sum, same"
    else
      echo "$name ${t^^}=: $n rows, md5 $sum, DIFFERS (first lines: before < > after)"
      # head may close the pipe before diff ends (a long difference).
      diff "$work/before.$t.csv" "$work/after.$t.csv" | head -6 || true
      failed=1
    fi
  done
done
exit $failed
