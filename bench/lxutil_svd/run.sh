#!/bin/sh
# LXUTIL's decomposition against its peers, on the real matrix of en-large.csv
# (TERMSIFT with tagging off; LXUTIL with no weighting: counts), in
# alternating runs on one core each (A B A B ...), with the peak memory of
# each process:
#   spsvd  LXUTIL's Lanczos decomposition, k = 100 (host_lxutil_svd_bench)
#          vs SciPy's svds on the same matrix (svds_peer.py)
#   zsvd   LXUTIL's dense decomposition vs LAPACK's dgesdd on a dense cut
#   road   one qel job: import, TERMSIFT, LXUTIL SPSVD k = 100
#          vs scikit-learn's CountVectorizer + TruncatedSVD ARPACK (cv_svd.py)
#
# usage: bench/lxutil_svd/run.sh CORPORA_DIR [PAIRS] [CPU]
#   CORPORA_DIR holds en-large.csv (../shared/bench/make_corpora.sh builds it)
#   PAIRS  alternating pairs per comparison (default 3); CPU the core (default 1)
# Needs a build with -DVIZEV_BENCH=ON (build/ or $BUILD), python3-scipy and
# python3-sklearn, and the peers folder ($PEERS, default ../shared/bench/peers).
# Work files go to $WORKDIR (default /tmp/lxutil_svd_bench). Singular values
# of both sides are compared at the end. $ONLY (default "spsvd zsvd road")
# picks the comparisons to run (the matrix is built only for spsvd and zsvd).
# To check that a change keeps the factors, run host_lxutil_svd_bench before
# and after it with LXUTIL_SVD_OUT and LXUTIL_SVD_V_OUT set and compare the
# files with compare_factors.py.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
corpora=$(cd "${1:?usage: run.sh CORPORA_DIR [PAIRS] [CPU]}" && pwd)
pairs=${2:-3}
cpu=${3:-1}
build=${BUILD:-$top/build}
peers=${PEERS:-$top/../shared/bench/peers}
work=${WORKDIR:-/tmp/lxutil_svd_bench}
py=/usr/bin/python3
qel=$build/host/qel
svdbench=$build/bench/host_lxutil_svd_bench
mkdir -p "$work"
cd "$work"
unset OPENBLAS_NUM_THREADS OMP_NUM_THREADS GOTO_NUM_THREADS || true

only=${ONLY:-spsvd zsvd road}
wants() { case " $only " in *" $1 "*) return 0 ;; esac; return 1; }

# The matrix LXUTIL factors: its counts through OUTPUT OUT=.
if { wants spsvd || wants zsvd; } && [ ! -f en.shape ]; then
  cat > matrix.qel <<EOF
options encoding=utf-8;
proc import file="$corpora/en-large.csv" out=work.docs; run;
proc termsift data=work.docs out=work.counts key=work.terms tagging=no; var text; run;
proc lxutil key=work.terms data=work.counts; control initial release; output out=work.mat; run;
proc export data=work.mat file="$work/counts.csv"; run;
EOF
  "$qel" run matrix.qel > matrix.log 2>&1 || { cat matrix.log; exit 1; }
  $py "$here/matrix.py" counts.csv en
fi
cat > road.qel <<EOF
options encoding=utf-8;
proc import file="$corpora/en-large.csv" out=work.docs; run;
proc termsift data=work.docs out=work.counts key=work.terms tagging=no; var text; run;
proc lxutil key=work.terms data=work.counts;
  control initial release;
  weight termwgt=none cellwgt=none;
  factor type=spsvd k=100 s=work.s;
run;
proc export data=work.s file="$work/sv-road.csv"; run;
EOF

# One timed run: label, then the command; appends "label seconds peak_kB
# cpu_seconds" (cpu: user + system, less disturbed than wall time when other
# work shares the machine).
timed() {
  label=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o time.out taskset -c "$cpu" "$@" > "out-$label.txt" 2>&1 ||
    { echo "$label failed:"; cat "out-$label.txt"; exit 1; }
  read -r wall kb user sys < time.out
  echo "$label $wall $kb $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >> results.txt
}

: > results.txt
i=0
while [ "$i" -lt "$pairs" ]; do
  if wants spsvd; then
    LXUTIL_SVD_MATRIX=$work/en LXUTIL_SVD_OUT=$work/sv-lx.txt timed spsvd \
      "$svdbench" --benchmark_filter=BM_LanczosSvd
    timed svds $py "$here/svds_peer.py" "$work/en" 100 "$work/sv-svds.txt"
  fi
  if wants zsvd; then
    LXUTIL_SVD_MATRIX=$work/en timed zsvd "$svdbench" --benchmark_filter=BM_DenseSvd
    LXUTIL_SVD_MATRIX=$work/en timed dgesdd "$svdbench" --benchmark_filter=BM_LapackDenseSvd
  fi
  if wants road; then
    # The side that starts alternates from pair to pair.
    if [ $((i % 2)) -eq 0 ]; then
      timed road "$qel" run road.qel
      timed cv_svd $py "$peers/cv_svd.py" "$corpora/en-large.csv" 100
    else
      timed cv_svd $py "$peers/cv_svd.py" "$corpora/en-large.csv" 100
      timed road "$qel" run road.qel
    fi
  fi
  i=$((i + 1))
done

$py - "$work" <<'EOF'
import statistics, sys
import numpy as np
work = sys.argv[1]
runs = {}
for line in open(work + "/results.txt"):
    label, secs, kb, cpu = line.split()
    runs.setdefault(label, []).append((float(secs), int(kb), float(cpu)))
print("%-8s %-8s %10s %10s %12s %12s %8s %10s %10s %9s" % (
    "ours", "peer", "ours s", "peer s", "ours MiB", "peer MiB", "ratio", "ours cpu", "peer cpu",
    "cpu ratio"))
for a, b in (("spsvd", "svds"), ("zsvd", "dgesdd"), ("road", "cv_svd")):
    if a not in runs:
        continue
    ra, rb = runs[a], runs[b]
    ratios = [x[0] / y[0] for x, y in zip(ra, rb)]
    cratios = [x[2] / y[2] for x, y in zip(ra, rb)]
    print("%-8s %-8s %10.2f %10.2f %12.0f %12.0f %8.2f %10.2f %10.2f %9.2f" % (
        a, b, statistics.median(x[0] for x in ra), statistics.median(y[0] for y in rb),
        statistics.median(x[1] for x in ra) / 1024, statistics.median(y[1] for y in rb) / 1024,
        statistics.median(ratios), statistics.median(x[2] for x in ra),
        statistics.median(y[2] for y in rb), statistics.median(cratios)))
    print("  pairs (wall ratio / cpu ratio): " + ", ".join(
        "%.2f/%.2f" % (r, c) for r, c in zip(ratios, cratios)))
import os
if os.path.exists(work + "/sv-svds.txt"):
    ref = np.loadtxt(work + "/sv-svds.txt")
    for name, path, opts in (("bench", "/sv-lx.txt", {}),
                             ("qel job", "/sv-road.csv",
                              dict(delimiter=",", skiprows=1, usecols=0))):
        if os.path.exists(work + path):
            got = np.loadtxt(work + path, **opts)
            print("largest relative difference from svds, %s: %.3g" % (
                name, np.max(np.abs(got - ref) / ref)))
EOF
