#!/bin/sh
# FACTOR TYPE=ZSVD (LXUTIL's dense decomposition) beside numpy's dense SVD
# (LAPACK dgesdd) on the same term-by-document matrix, in alternating runs
# of whole processes on one core each, with the peak memory of each:
#   zsvd   one qel job: LXUTIL reads the counts from a library and runs
#          FACTOR TYPE=ZSVD K=k (no weighting, so that the matrix is the
#          counts that numpy reads too)
#   full   numpy_peer.py full: np.linalg.svd(a), numpy's default
#   thin   numpy_peer.py thin: np.linalg.svd(a, full_matrices=False)
# The matrices: the 400 WordNet glosses of examples/ (TERMSIFT as
# examples/scoring.qel runs it, k = 4) and en-small.csv (TERMSIFT with its
# defaults, k = 10).
#
# usage: bench/lxutil_zsvd/run.sh CORPORA_DIR [PAIRS] [CPU]
#   CORPORA_DIR holds en-small.csv (../shared/bench/make_corpora.sh)
#   PAIRS rounds per matrix (default 3), CPU the core (default 1)
# Needs a build ($BUILD, default build/) and python3-numpy/scipy. Work files
# go to $WORKDIR (default /tmp/lxutil_zsvd_bench). The environment's
# OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE are left out of the timed commands
# (both sides then pick their kernels alike). $ONLY picks the matrices
# (default "glosses en-small").
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
corpora=$(cd "${1:?usage: run.sh CORPORA_DIR [PAIRS] [CPU]}" && pwd)
pairs=${2:-3}
cpu=${3:-1}
build=${BUILD:-$top/build}
work=${WORKDIR:-/tmp/lxutil_zsvd_bench}
py=/usr/bin/python3
qel=$build/host/qel
mkdir -p "$work"
cd "$work"
only=${ONLY:-glosses en-small}

# The library of one matrix: TERMSIFT's counts and terms, and the counts of
# LXUTIL's matrix for numpy.
prepare() {
  name=$1 file=$2 options=$3
  [ -f "$name.npz" ] && return 0
  cat > "prep-$name.qel" <<JOB
options encoding=utf-8;
libname lib "$work/$name.db";
proc import file="$file" out=lib.docs; run;
proc import file="$top/examples/stopwords.csv" out=work.stop; run;
proc termsift data=lib.docs out=lib.counts key=lib.terms ignore=work.stop $options; var text; run;
proc lxutil key=lib.terms data=lib.counts; control initial release; output out=work.mat; run;
proc export data=work.mat file="$work/$name-counts.csv"; run;
JOB
  "$qel" run "prep-$name.qel" > "prep-$name.log" 2>&1 || { cat "prep-$name.log"; exit 1; }
  $py "$top/bench/lxutil_svd/matrix.py" "$name-counts.csv" "$name"
}

job() {
  name=$1 k=$2
  cat > "zsvd-$name.qel" <<JOB
libname lib "$work/$name.db";
proc lxutil key=lib.terms data=lib.counts time;
  control initial release;
  weight termwgt=none cellwgt=none;
  factor type=zsvd k=$k s=work.s;
run;
proc export data=work.s file="$work/sv-zsvd-$name.csv"; run;
JOB
}

# One timed run: label, then the command; appends "label seconds peak_kB
# cpu_seconds".
timed() {
  label=$1
  shift
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 \
    /usr/bin/time -f "%e %M %U %S" -o time.out taskset -c "$cpu" "$@" > "out-$label.txt" 2>&1 ||
    { echo "$label failed:"; cat "out-$label.txt"; exit 1; }
  read -r wall kb user sys < time.out
  echo "$label $wall $kb $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >> results.txt
  case $label in
    zsvd-*) grep "Factorization:" "out-$label.txt" | sed "s/^/  $label: /" ;;
    *) sed "s/^/  $label: /" "out-$label.txt" ;;
  esac
}

: > results.txt
for name in $only; do
  case $name in
    glosses) prepare glosses "$top/examples/wordnet-glosses.csv" "stemming=yes tagging=yes"; k=4 ;;
    en-small) prepare en-small "$corpora/en-small.csv" ""; k=10 ;;
    *) echo "unknown matrix $name"; exit 1 ;;
  esac
  job "$name" "$k"
  echo "$name: $(cat "$name.shape") (terms docs cells), k = $k"
  i=0
  while [ "$i" -lt "$pairs" ]; do
    # The side that starts turns from round to round.
    case $((i % 3)) in
      0) order="zsvd thin full" ;;
      1) order="thin full zsvd" ;;
      *) order="full zsvd thin" ;;
    esac
    for side in $order; do
      case $side in
        zsvd) timed "zsvd-$name" "$qel" run "zsvd-$name.qel" ;;
        *) timed "$side-$name" $py "$here/numpy_peer.py" "$name" "$side" "$k" "$work/sv-$side-$name.txt" ;;
      esac
    done
    i=$((i + 1))
  done
done

$py - "$work" "$only" <<'PY'
import statistics, sys
import numpy as np
work, only = sys.argv[1], sys.argv[2].split()
runs = {}
for line in open(work + "/results.txt"):
    label, secs, kb, cpu = line.split()
    runs.setdefault(label, []).append((float(secs), int(kb), float(cpu)))
print("%-10s %-6s %8s %8s %9s %9s %7s %9s" % ("matrix", "peer", "zsvd s", "peer s", "zsvd MiB",
                                            "peer MiB", "ratio", "cpu ratio"))
for name in only:
    a = runs.get("zsvd-" + name)
    for peer in ("full", "thin"):
        b = runs.get(peer + "-" + name)
        if not a or not b:
            continue
        ratios = [x[0] / y[0] for x, y in zip(a, b)]
        cratios = [x[2] / y[2] for x, y in zip(a, b)]
        print("%-10s %-6s %8.2f %8.2f %9.0f %9.0f %7.2f %9.2f" % (
            name, peer, statistics.median(x[0] for x in a), statistics.median(y[0] for y in b),
            statistics.median(x[1] for x in a) / 1024, statistics.median(y[1] for y in b) / 1024,
            statistics.median(ratios), statistics.median(cratios)))
        print("  pairs (wall ratio / cpu ratio): " + ", ".join(
            "%.2f/%.2f" % (r, c) for r, c in zip(ratios, cratios)))
    ours = np.loadtxt(work + "/sv-zsvd-%s.csv" % name, delimiter=",", skiprows=1, usecols=0, ndmin=1)
    ref = np.loadtxt(work + "/sv-full-%s.txt" % name, ndmin=1)
    print("  %s: largest relative difference of the singular values from numpy: %.3g" % (
        name, np.max(np.abs(ours - ref) / ref)))
PY
