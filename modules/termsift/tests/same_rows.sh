#!/bin/bash
# Runs TERMSIFT over a small collection (400 WordNet glosses, 250 of them
# also with capitalised words, and a few documents with newlines, HTML,
# abbreviations and other scripts) in four settings and compares KEY= and
# OUT= row by row with the tables in rows/. The collection has enough words
# for the tagger's word memo to be made and used.
# usage: same_rows.sh QEL MODULE_DIR QELROOT [--update]
# With --update the tables in rows/ are written instead of compared.
# The first 400 documents of rows/docs.csv are the glosses of
# examples/wordnet-glosses.csv (WordNet 3.0 licence in
# examples/wordnet-glosses.LICENSE), ids 1151-1400 glosses 151-400 with
# every word capitalised; the last five are the test's own.
set -u
qel=$1 modules=$2 root=$3 update=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
rows=$here/rows
work=$(mktemp -d "${TMPDIR:-/tmp}/same_rows.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export QELROOT=$root
settings=(
  "plain|tagging=no stemming=no"
  "tagged|tagging=yes stemming=yes"
  "plain_lists|tagging=no stemming=no stop=in.stop syn=in.syn"
  "tagged_lists|tagging=yes stemming=yes stop=in.stop syn=in.syn"
)
"$qel" import "$rows/docs.csv" in.docs -L in="$work/in.db" --types id=num >/dev/null &&
  "$qel" import "$rows/stop.csv" in.stop -L in="$work/in.db" >/dev/null &&
  "$qel" import "$rows/syn.csv" in.syn -L in="$work/in.db" --types category=char\(8\) >/dev/null || {
  echo "import failed"
  exit 1
}
failed=0
for s in "${settings[@]}"; do
  name=${s%%|*} options=${s#*|}
  printf 'options encoding=utf-8;\nproc termsift data=in.docs out=o.out key=o.key %s;\n  var text;\nrun;\n' \
    "$options" >"$work/$name.qel"
  if ! "$qel" run "$work/$name.qel" --module-dir "$modules" -L in="$work/in.db" \
    -L o="$work/$name.db" >"$work/$name.log" 2>&1; then
    echo "$name: the step failed"
    cat "$work/$name.log"
    failed=1
    continue
  fi
  for t in out key; do
    "$qel" export "o.$t" "$work/$name.$t.csv" -L o="$work/$name.db" >/dev/null || failed=1
    if [ "$update" = --update ]; then
      cp "$work/$name.$t.csv" "$rows/$name.$t.csv"
    elif ! diff -q "$rows/$name.$t.csv" "$work/$name.$t.csv" >/dev/null; then
      echo "$name: ${t^^}= differs (expected < > got):"
      diff "$rows/$name.$t.csv" "$work/$name.$t.csv" | head -20
      failed=1
    fi
  done
done
[ $failed = 0 ] && echo "KEY= and OUT= match in ${#settings[@]} settings"
exit $failed
