#!/usr/bin/env bash
# A TERMSIFT step as a whole `qel` process beside its two peers, in paired
# alternating runs on one core each:
#   tagging and stemming off  vs  CountVectorizer (peers/cv.py)
#   tagging and stemming on   vs  wink-nlp tokens, sentences, tags and lemmas
#                                 (peers/wink/wink_terms.js)
#
#   bench/termsift_peers_bench.sh QEL [QEL ...]
#
# Each QEL is the qel executable of one build (its modules in the build's
# lib/ folder, its resources in the build folder, which becomes QELROOT).
# The corpus is imported once into a library (the step reads the imported
# data set, as a job would); each timed step writes OUT= and KEY= to a fresh
# library file. The peers read the CSV file.
#
# Environment: CORPUS (default /work/shared/bench/corpora/en-large.csv),
# PEERS (default /work/shared/bench/peers), WINK (the folder holding
# node_modules/wink-nlp and wink_terms.js; default
# $PEERS/../corpora/work/node, as peers/setup.sh installs it), PAIRS (3),
# CORE_A and CORE_B (the cores of the two sides; 2 and 3), SETTINGS
# ("off on"). Per pair the side that starts alternates, so that a change of
# the machine's load falls on both sides alike. Prints one line per run
# (wall and CPU seconds, peak RSS) and per pair the ratio TERMSIFT / peer,
# then the median pair with MB/s and documents/s of the text, and the median
# ratio of CPU times (user + system: less disturbed than wall time when other
# work shares the machine), and whether every pair met the aims: at most half
# of the peer's time, with tagging off and with it on, and peak memory at
# most half of the peer's.
set -euo pipefail
[ $# -ge 1 ] || {
  echo "usage: $0 QEL [QEL ...]" >&2
  exit 2
}
corpus=${CORPUS:-/work/shared/bench/corpora/en-large.csv}
peers=${PEERS:-/work/shared/bench/peers}
wink=${WINK:-$peers/../corpora/work/node}
pairs=${PAIRS:-3}
core_a=${CORE_A:-2}
core_b=${CORE_B:-3}
settings=${SETTINGS:-off on}
work=$(mktemp -d "${TMPDIR:-/tmp}/termsift-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT

docs=$(($(wc -l <"$corpus") - 1))
text_mb=$(/usr/bin/python3 -c "
import csv, sys
csv.field_size_limit(1 << 30)
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    r = csv.reader(f); next(r)
    print('%.3f' % (sum(len(row[1].encode('utf-8')) for row in r) / 1e6))" "$corpus")
echo "corpus $corpus: $docs documents, $text_mb MB of text; $pairs pairs, cores $core_a and $core_b"

first_qel=$1
"$first_qel" import "$corpus" in.docs -L in="$work/in.db" --types id=char\(16\) >/dev/null

# measure CORE LOG COMMAND...: "wall_s peak_MB cpu_s" of the command on that core.
# shellcheck source=bench/measure_lib.sh
. "$(dirname "$0")/measure_lib.sh"

for setting in $settings; do
  if [ "$setting" = off ]; then
    options="tagging=no stemming=no"
    aim=0.5
    peer_name=CountVectorizer
    peer=(/usr/bin/python3 "$peers/cv.py" "$corpus")
  else
    options="tagging=yes stemming=yes"
    aim=0.5
    peer_name=wink
    peer=(node "$wink/wink_terms.js" "$corpus")
  fi
  printf 'options encoding=utf-8;\nproc termsift data=in.docs out=o.out key=o.key %s;\n  var text;\nrun;\n' \
    "$options" >"$work/step.qel"
  for qel in "$@"; do
    root=$(dirname "$(dirname "$qel")")
    echo "== tagging and stemming $setting: $qel vs $peer_name"
    : >"$work/ratios"
    for ((i = 1; i <= pairs; ++i)); do
      run_qel() {
        rm -f "$work/o.db"
        QELROOT=$root measure "$core_a" "$work/qel.log" "$qel" run "$work/step.qel" \
          --module-dir "$root/lib" -L in="$work/in.db" -L o="$work/o.db"
      }
      run_peer() { measure "$core_b" "$work/peer.log" "${peer[@]}"; }
      if ((i % 2)); then
        a=$(run_qel)
        b=$(run_peer)
      else
        b=$(run_peer)
        a=$(run_qel)
      fi
      read -r qt qm qc <<<"$a"
      read -r pt pm pc <<<"$b"
      ratio=$(awk -v a="$qt" -v b="$pt" 'BEGIN { printf "%.3f", a / b }')
      cratio=$(awk -v a="$qc" -v b="$pc" 'BEGIN { printf "%.3f", a / b }')
      echo "$qt $qm $pt $pm $ratio $qc $pc $cratio" >>"$work/ratios"
      echo "pair $i: TERMSIFT ${qt} s (cpu ${qc} s) ${qm} MB, $peer_name ${pt} s (cpu ${pc} s) ${pm} MB, time ratio $ratio (cpu $cratio)"
    done
    sort -n -k5 "$work/ratios" | awk -v n="$pairs" -v mb="$text_mb" -v d="$docs" -v p="$peer_name" '
      { q[NR] = $1; qm[NR] = $2; t[NR] = $3; tm[NR] = $4; r[NR] = $5; c[NR] = $8 }
      END {
        m = int((n + 1) / 2)
        printf "median pair (by ratio): TERMSIFT %.2f s (%.2f MB/s, %.0f documents/s, peak %s MB); ", q[m], mb / q[m], d / q[m], qm[m]
        printf "%s %.2f s (%.2f MB/s, %.0f documents/s, peak %s MB); time ratio %.3f, memory ratio %.3f\n", p, t[m], mb / t[m], d / t[m], tm[m], r[m], qm[m] / tm[m]
        for (i = 1; i <= n; ++i) cs[i] = c[i]
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && cs[j - 1] > cs[j]; --j) { x = cs[j]; cs[j] = cs[j - 1]; cs[j - 1] = x }
        printf "median cpu-time ratio (user + system) %.3f\n", cs[m]
      }'
    awk -v aim="$aim" '
      { if ($5 > aim) slow++; if ($2 > $4 / 2) big++ }
      END {
        printf "aims (time ratio at most %s, memory at most half, in every pair): time %s, memory %s\n",
          aim, slow ? "missed in " slow " of " NR " pairs" : "met", big ? "missed in " big " of " NR " pairs" : "met"
      }' "$work/ratios"
  done
done
