#!/usr/bin/env bash
# The whole road as one `qel` job (import, TERMSIFT with tagging off, LXUTIL
# SPSVD k = 100 on the raw counts) beside scikit-learn's CountVectorizer and
# TruncatedSVD (peers/cv_svd.py), in paired alternating runs on one core
# each, for one or more builds:
#
#   bench/termsift_road_bench.sh QEL [QEL ...]
#
# Each QEL is the qel executable of one build (its modules in the build's
# lib/ folder, its resources in the build folder, which becomes QELROOT).
# Prints per run the wall and CPU seconds and the peak RSS, and the step
# times of the job's log (IMPORT, TERMSIFT, LXUTIL); per pair the ratio
# qel / peer; the median pair; and whether the singular values of every
# build are the same bytes as those of the first.
#
# Environment: CORPUS (default /work/shared/bench/corpora/en-large.csv),
# PEERS (default /work/shared/bench/peers), PAIRS (3), CORE_A and CORE_B
# (the cores of the two sides; 2 and 3), K (100).
set -euo pipefail
[ $# -ge 1 ] || {
  echo "usage: $0 QEL [QEL ...]" >&2
  exit 2
}
corpus=${CORPUS:-/work/shared/bench/corpora/en-large.csv}
peers=${PEERS:-/work/shared/bench/peers}
pairs=${PAIRS:-3}
core_a=${CORE_A:-2}
core_b=${CORE_B:-3}
k=${K:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/termsift-road.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset OPENBLAS_NUM_THREADS OMP_NUM_THREADS GOTO_NUM_THREADS || true

# measure CORE LOG COMMAND...: "wall_s peak_MB cpu_s" of the command on that core.
# shellcheck source=bench/measure_lib.sh
. "$(dirname "$0")/measure_lib.sh"

side=0
for qel in "$@"; do
  side=$((side + 1))
  root=$(dirname "$(dirname "$qel")")
  cat >"$work/road$side.qel" <<EOF
options encoding=utf-8;
proc import file="$corpus" out=work.docs; run;
proc termsift data=work.docs out=work.counts key=work.terms tagging=no; var text; run;
proc lxutil key=work.terms data=work.counts;
  control initial release;
  weight termwgt=none cellwgt=none;
  factor type=spsvd k=$k s=work.s;
run;
proc export data=work.s file="$work/s$side.csv"; run;
EOF
  echo "== $qel vs cv_svd.py"
  : >"$work/ratios"
  for ((i = 1; i <= pairs; ++i)); do
    run_qel() {
      QELROOT=$root measure "$core_a" "$work/qel.log" "$qel" run "$work/road$side.qel" \
        --module-dir "$root/lib"
    }
    run_peer() { measure "$core_b" "$work/peer.log" /usr/bin/python3 "$peers/cv_svd.py" "$corpus" "$k"; }
    if ((i % 2)); then
      a=$(run_qel)
      b=$(run_peer)
    else
      b=$(run_peer)
      a=$(run_qel)
    fi
    read -r qt qm qc <<<"$a"
    read -r pt pm pc <<<"$b"
    steps=$(sed -n 's/^NOTE: PROCEDURE \([A-Z]*\) used \([0-9.]*\) seconds.*/\1 \2/p' "$work/qel.log" |
      tr '\n' ' ')
    ratio=$(awk -v a="$qt" -v b="$pt" 'BEGIN { printf "%.3f", a / b }')
    cratio=$(awk -v a="$qc" -v b="$pc" 'BEGIN { printf "%.3f", a / b }')
    echo "$qt $qm $pt $pm $ratio $qc $pc $cratio" >>"$work/ratios"
    echo "pair $i: qel ${qt} s (cpu ${qc} s) ${qm} MB [$steps], cv_svd ${pt} s (cpu ${pc} s) ${pm} MB, time ratio $ratio (cpu $cratio)"
  done
  sort -n -k5 "$work/ratios" | awk -v n="$pairs" '
    { q[NR] = $1; qm[NR] = $2; t[NR] = $3; tm[NR] = $4; r[NR] = $5; c[NR] = $8 }
    END {
      m = int((n + 1) / 2)
      printf "median pair (by ratio): qel %.2f s, peak %s MB; cv_svd %.2f s, peak %s MB; time ratio %.3f, memory ratio %.3f\n", q[m], qm[m], t[m], tm[m], r[m], qm[m] / tm[m]
      for (i = 1; i <= n; ++i) cs[i] = c[i]
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && cs[j - 1] > cs[j]; --j) { x = cs[j]; cs[j] = cs[j - 1]; cs[j - 1] = x }
      printf "median cpu-time ratio (user + system) %.3f\n", cs[m]
    }'
done
for ((s = 2; s <= side; ++s)); do
  if cmp -s "$work/s1.csv" "$work/s$s.csv"; then
    echo "singular values of build $s: the same bytes as build 1"
  else
    echo "singular values of build $s: DIFFER from build 1"
  fi
done
