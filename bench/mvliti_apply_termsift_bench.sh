#!/bin/sh
# TERMSIFT over a corpus with ENTITIES=YES NOUNGROUPS=STD beside the same
# step without them (STEMMING=YES TAGGING=YES both times), through qel with
# the built modules and English resources (the entity rule file
# en-liti-ne.li): wall time of each step, documents/s, peak resident memory
# of each run, and the entity and noun-group rows of KEY=.
#
# usage: bench/mvliti_apply_termsift_bench.sh BUILD_DIR [CORPUS.csv]
#   CORPUS.csv  id,text rows (default /work/shared/bench/corpora/en-large.csv)
set -eu
build=$(cd "$1" && pwd)
corpus=${2:-/work/shared/bench/corpora/en-large.csv}
qel=$build/host/qel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QELROOT=$build

cat >"$work/import.qel" <<QEL
options encoding=utf-8;
libname b "$work/b.db";
proc import file="$corpus" out=b.docs; run;
QEL
"$qel" run "$work/import.qel" --module-dir "$build/lib" >"$work/import.log" 2>&1 || {
  cat "$work/import.log"
  exit 1
}
docs=$(sqlite3 "$work/b.db" "select count(*) from DOCS")

step() { # name options
  cat >"$work/$1.qel" <<QEL
options encoding=utf-8;
libname b "$work/b.db";
proc termsift data=b.docs out=b.out_$1 key=b.key_$1 stemming=yes tagging=yes $2;
  var text;
run;
QEL
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/$1.rss" "$qel" run "$work/$1.qel" --module-dir "$build/lib" \
    >"$work/$1.log" 2>&1 || {
    cat "$work/$1.log"
    exit 1
  }
  end=$(date +%s.%N)
  secs=$(echo "$end - $start" | bc)
  rss=$(cat "$work/$1.rss")
  printf '%-10s %8.2f s %10.0f docs/s %8d MiB peak\n' "$1" "$secs" \
    "$(echo "$docs / $secs" | bc -l)" $((rss / 1024))
}

echo "$docs documents of $corpus"
step plain ""
step entities "entities=yes noungroups=std"
sqlite3 "$work/b.db" "select 'KEY= entity rows', count(*) from KEY_ENTITIES where Attribute = 'Entity';
  select 'KEY= noun-group rows', count(*) from KEY_ENTITIES where Role = 'NOUN_GROUP';
  select 'KEY= rows without / with', (select count(*) from KEY_PLAIN), count(*) from KEY_ENTITIES;"
