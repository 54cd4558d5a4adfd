#!/usr/bin/env python3
"""Draws per second of NumPy's generators on the distributions and
parameters of bench/host_lxutil_random_bench.cpp: bulk draws of 10^6 values
from Generator(MT19937(1234)), and the same one value per call."""
import time

import numpy as np

N = 1_000_000
CASES = [
    ("uniform", lambda g, n: g.random(n)),
    ("normal", lambda g, n: g.standard_normal(n)),
    ("beta_2_3", lambda g, n: g.beta(2, 3, n)),
    ("beta_05_3", lambda g, n: g.beta(0.5, 3, n)),
    ("beta_03_06", lambda g, n: g.beta(0.3, 0.6, n)),
    ("gamma_35", lambda g, n: g.standard_gamma(3.5, n)),
    ("gamma_04", lambda g, n: g.standard_gamma(0.4, n)),
    ("binomial_10000_05", lambda g, n: g.binomial(10000, 0.5, n)),
    ("binomial_200_001", lambda g, n: g.binomial(200, 0.01, n)),
    ("poisson_37", lambda g, n: g.poisson(3.7, n)),
    ("poisson_304", lambda g, n: g.poisson(30.4, n)),
    ("poisson_100", lambda g, n: g.poisson(100, n)),
    ("cauchy", lambda g, n: g.standard_cauchy(n)),
    ("table_3", lambda g, n: g.choice(3, n, p=[0.2, 0.5, 0.3])),
]


def rate(fn, calls, per_call):
    best = 0.0
    for _ in range(3):
        g = np.random.Generator(np.random.MT19937(1234))
        t = time.perf_counter()
        for _ in range(calls):
            fn(g, per_call)
        best = max(best, calls * per_call / (time.perf_counter() - t))
    return best


print(f"numpy {np.__version__}")
print(f"{'variate':20} {'bulk draws/s':>14} {'single draws/s':>15}")
for name, fn in CASES:
    bulk = rate(fn, 1, N)
    single = rate(lambda g, n: fn(g, None), 100_000, 1)
    print(f"{name:20} {bulk:14.3e} {single:15.3e}")
