#!/usr/bin/env bash
# jieba (default mode) on the first MB of the Chinese benchmark corpus, the
# text that mvcjk_kinds_bench's BM_MvdicTkzoZh cuts, dictionary loading
# excluded: prints jieba's bytes/s.
#
# usage: bench/cjk/run_mvdic_jieba.sh [CORPORA_DIR]
set -euo pipefail
corpora=${1:-$(dirname "$0")/../../../shared/bench/corpora}
/usr/bin/python3 - "$corpora/zh.txt" <<'PY'
import sys, time
import jieba
jieba.setLogLevel(60)
data = open(sys.argv[1], "rb").read()[: 1 << 20]
while data and (data[-1] & 0xC0) == 0x80:
    data = data[:-1]
text = data.decode("utf-8", "ignore")
jieba.initialize()
t = time.perf_counter()
n = sum(len(jieba.lcut(line)) for line in text.split("\n"))
dt = time.perf_counter() - t
print(f"jieba: {len(data)} bytes, {n} tokens, {dt:.3f} s, {len(data) / dt / 1e6:.3f} MB/s")
PY
