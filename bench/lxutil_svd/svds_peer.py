#!/usr/bin/python3
"""SciPy's svds (ARPACK, random_state=0, as ../shared/bench/peers/svd.py
calls it) on the matrix that matrix.py wrote, on one thread.

usage: svds_peer.py PREFIX [K] [OUT]
prints the load and factor seconds; OUT receives the k singular values in
decreasing order, one a line.
"""
import os
import sys
import time

for v in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[v] = "1"

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402
from scipy.sparse.linalg import svds  # noqa: E402

prefix = sys.argv[1]
k = int(sys.argv[2]) if len(sys.argv) > 2 else 100
t0 = time.perf_counter()
a = sp.load_npz(prefix + ".npz").tocsr()
t1 = time.perf_counter()
s = svds(a, k=k, solver="arpack", random_state=0)[1]
t2 = time.perf_counter()
s = np.sort(s)[::-1]
if len(sys.argv) > 3:
    with open(sys.argv[3], "w") as f:
        for v in s:
            f.write("%.17g\n" % v)
print("svds k=%d load_s=%.3f svd_s=%.3f s1=%.12f sk=%.12f" % (k, t1 - t0, t2 - t1, s[0], s[-1]))
