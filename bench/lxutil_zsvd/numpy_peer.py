#!/usr/bin/python3
"""numpy's dense SVD (LAPACK dgesdd) of the matrix that
../lxutil_svd/matrix.py wrote, on one thread.

usage: numpy_peer.py PREFIX full|thin K OUT
  full  np.linalg.svd(a) as it is called by default (full_matrices=True)
  thin  np.linalg.svd(a, full_matrices=False)
prints the load and factor seconds; OUT receives the K leading singular
values, one a line.
"""
import os
import sys
import time

for v in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[v] = "1"

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402

prefix, mode, k, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
t0 = time.perf_counter()
a = sp.load_npz(prefix + ".npz").toarray()
t1 = time.perf_counter()
u, s, vt = np.linalg.svd(a, full_matrices=(mode == "full"))
t2 = time.perf_counter()
with open(out, "w") as f:
    for v in s[:k]:
        f.write("%.17g\n" % v)
print("matrix %dx%d load %.3f s svd %.3f s" % (a.shape[0], a.shape[1], t1 - t0, t2 - t1))
