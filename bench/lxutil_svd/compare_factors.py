#!/usr/bin/python3
"""Compares two runs of the Lanczos decomposition (host_lxutil_svd_bench with
LXUTIL_SVD_OUT and LXUTIL_SVD_V_OUT), say before and after a change.

usage: compare_factors.py DOCS S_A V_A S_B V_B
DOCS is the number of documents (the second number of PREFIX.shape). Prints
the largest relative difference of the singular values, the largest
difference of V's entries (where both are non-zero, and overall) and the
number of entries that are zero in one run only (the output rounds entries
below 1e-8 to zero, so a change of rounding can move an entry across).
"""
import sys

import numpy as np

docs = int(sys.argv[1])
sa, sb = np.loadtxt(sys.argv[2]), np.loadtxt(sys.argv[4])
va = np.fromfile(sys.argv[3]).reshape(docs, -1)
vb = np.fromfile(sys.argv[5]).reshape(docs, -1)
d = np.abs(va - vb)
both = (va != 0) & (vb != 0)
print("singular values: largest relative difference %.3g" % np.max(np.abs(sa - sb) / sa))
print("V: largest difference %.3g (%.3g where both are non-zero), %d entries zero in one run only"
      % (d.max(), d[both].max(), int(((va == 0) != (vb == 0)).sum())))
