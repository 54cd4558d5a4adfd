#!/usr/bin/python3
"""Turns LXUTIL's OUTPUT OUT= counts (CSV: _TERMNUM_,_DOCUMENT_,_COUNT_) into
the term-by-document matrix the decomposition works on: the terms and the
documents that occur, in increasing number order, become the rows and the
columns (the matrix's columns and rows as LXUTIL numbers them).

usage: matrix.py COUNTS.csv PREFIX
writes PREFIX.shape ("terms docs nnz"), PREFIX.indptr, PREFIX.indices (int32),
PREFIX.data (float64), a term-major CSR matrix that host_lxutil_svd_bench
reads, and PREFIX.npz (the same matrix for SciPy).
"""
import sys

import numpy as np
import scipy.sparse as sp

src, prefix = sys.argv[1], sys.argv[2]
t, d, c = np.loadtxt(src, delimiter=",", skiprows=1, unpack=True)
terms, ti = np.unique(t.astype(np.int64), return_inverse=True)
docs, di = np.unique(d.astype(np.int64), return_inverse=True)
a = sp.csr_matrix((c, (ti, di)), shape=(len(terms), len(docs)), dtype=np.float64)
a.sum_duplicates()
a.sort_indices()
with open(prefix + ".shape", "w") as f:
    f.write("%d %d %d\n" % (a.shape[0], a.shape[1], a.nnz))
a.indptr.astype(np.int32).tofile(prefix + ".indptr")
a.indices.astype(np.int32).tofile(prefix + ".indices")
a.data.astype(np.float64).tofile(prefix + ".data")
sp.save_npz(prefix + ".npz", a)
print("terms %d docs %d cells %d" % (a.shape[0], a.shape[1], a.nnz))
