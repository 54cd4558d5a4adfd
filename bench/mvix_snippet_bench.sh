#!/bin/sh
# FSEARCH answers with and without their snippets beside Xapian's queries,
# in paired alternating runs on one core (the machine's speed drifts; pairs
# keep the two sides under the same conditions), and the overlap of the two
# top 10s.
#
#   bench/mvix_snippet_bench.sh BUILD_DIR XAPIAN_DB [PAIRS] [CPU]
#
# BUILD_DIR holds bench/mvix_search3_bench (VIZEV_BENCH=ON); XAPIAN_DB is
# the peer's database of en-large with positions (peers/xapian_index.py).
# Needs corpora/work/queries.tsv (peers/make_queries.py). The first run
# builds the snippet index (MVIX_SNIPPET_BENCH_INDEX, see the bench).
# Printed per pair: our median with snippets and without, Xapian's median,
# and both ratios; at the end the medians of the ratios and the mean top-10
# overlap (the share of Xapian's top 10 that our top 10 holds, over the
# queries where Xapian finds any).
# Memory: in each pair, the peak resident size of `_vix -query` answering
# the same FSEARCH requests with their snippets (the 1,000 queries six
# times, as the bench's passes) from standard input, beside the peak of
# Xapian's query run; printed with their ratio and, at the end, the median
# ratio. Needs BUILD_DIR/tools/vix_tool/_vix.
# With MVIX_MEMORY_DETAIL=1, before the pairs: the resident size of that
# query process once it has loaded the index and again after the requests
# (kB, from /proc/PID/smaps_rollup: whole, anonymous, file-backed), with its
# largest mappings at each point.
set -eu
build=$(cd "$1" && pwd)
xdb=$2
pairs=${3:-3}
cpu=${4:-2}
bench=${MVIX_BENCH_DIR:-/work/shared/bench}
corpus=${MVIX_BENCH_CORPUS:-$bench/corpora/en-large.csv}
export MVIX_BENCH_QUERIES="$bench/corpora/work/queries.tsv" MVIX_BENCH_CORPUS="$corpus"
index=${MVIX_SNIPPET_BENCH_INDEX:-/tmp/mvix_search_bench/ixccd}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$MVIX_BENCH_QUERIES" "$work/requests.txt" <<'PYEOF'
import sys
lines = []
for line in open(sys.argv[1], encoding="utf-8"):
    i, kind, a, b = line.rstrip("\n").split("\t")
    plain = {"term": a, "and": "+%s +%s" % (a, b), "or": "%s %s" % (a, b)}.get(kind, '"%s %s"' % (a, b))
    lines.append("FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
                 "TYPE=\"body\" SQUERY={%s} ENDTYPE ENDRQ\n" % plain)
open(sys.argv[2], "w", encoding="utf-8").writelines(lines * 6)
PYEOF
if [ "${MVIX_MEMORY_DETAIL:-0}" = 1 ]; then
  mkfifo "$work/in"
  taskset -c "$cpu" "$build/tools/vix_tool/_vix" -query -prefix "$index" < "$work/in" > /dev/null &
  pid=$!
  exec 3> "$work/in"
  # Waits until the process has used no processor time for a second (it
  # then waits for requests).
  settle() {
    last=x
    while :; do
      now=$(awk '{print $14 + $15}' /proc/$pid/stat)
      [ "$now" = "$last" ] && break
      last=$now
      sleep 1
    done
  }
  show() {
    echo "memory $1: $(awk '/^(Rss|Anonymous|Pss_File):/ {printf "%s %s kB  ", $1, $2}' /proc/$pid/smaps_rollup)"
    awk '/^[0-9a-f]+-[0-9a-f]+ / {name = $6} /^Rss:/ {if ($2 >= 1024) print "  " $2 " kB " (name == "" ? "[anonymous]" : name)}' \
      /proc/$pid/smaps | sort -rn | head -6
  }
  settle
  show "after loading"
  cat "$work/requests.txt" >&3
  settle
  show "after the requests"
  exec 3>&-
  wait "$pid"
fi
i=1
while [ "$i" -le "$pairs" ]; do
  MVIX_SNIPPET_ANSWERS="$work/answers.txt" taskset -c "$cpu" "$build/bench/mvix_search3_bench" \
    --benchmark_filter=Snippets 2>&1 | grep BM_ > "$work/ours.$i"
  (cd "$bench/peers" && /usr/bin/time -f "peak_kb=%M" -o "$work/xapian_mem.$i" \
    taskset -c "$cpu" /usr/bin/python3 xapian_query.py "$xdb" 2>&1 | tail -1) > "$work/xapian.$i"
  /usr/bin/time -f "peak_kb=%M" -o "$work/ours_mem.$i" taskset -c "$cpu" \
    "$build/tools/vix_tool/_vix" -query -prefix "$index" < "$work/requests.txt" > /dev/null
  i=$((i + 1))
done
/usr/bin/python3 - "$work" "$pairs" "$corpus" "$bench/corpora/work/xapian-results.tsv" <<'PYEOF'
import csv, re, statistics, sys
work, pairs, corpus, xres = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def num(text, key):
    m = re.search(r"\b%s=([0-9.]+)(k?)" % key, text)
    return float(m.group(1)) * (1000 if m.group(2) else 1)
with_r, plain_r = [], []
for i in range(1, pairs + 1):
    ours, xap = open("%s/ours.%d" % (work, i)).read(), open("%s/xapian.%d" % (work, i)).read()
    s, p, x = num(ours, "snippets_median_us"), num(ours, "plain_median_us"), num(xap, "median_us")
    with_r.append(s / x)
    plain_r.append(p / x)
    print("pair %d: snippets %.0f us, without %.0f us, xapian %.0f us: %.2fx, %.2fx" %
          (i, s, p, x, s / x, p / x))
print("median ratio with snippets %.2fx, without %.2fx" %
      (statistics.median(with_r), statistics.median(plain_r)))
mem_r = []
for i in range(1, pairs + 1):
    m, xm = (num(open("%s/%s_mem.%d" % (work, side, i)).read(), "peak_kb") for side in ("ours", "xapian"))
    mem_r.append(m / xm)
    print("pair %d: peak memory %.1f MiB, xapian %.1f MiB: %.2fx" % (i, m / 1024, xm / 1024, m / xm))
print("median memory ratio %.2fx" % statistics.median(mem_r))
# Our documents are numbered in corpus order over the texts that hold a
# word; Xapian's carry the corpus id.
ids = []
word = re.compile(rb"[A-Za-z0-9_'\x80-\xff]")
rows = csv.reader(open(corpus, newline="", encoding="utf-8"))
next(rows)
for row in rows:
    if word.search(row[1].encode("utf-8")):
        ids.append(row[0])
ours = [[ids[int(u)] for u in re.findall(r"^url=(\d+)$", block, re.M)]
        for block in open(work + "/answers.txt").read().split("\n=====\n")[:-1]]
shares = []
for line, top in zip(open(xres), ours):
    theirs = [t for t in line.rstrip("\n").split("\t")[3].split(",") if t]
    if theirs:
        shares.append(len(set(theirs) & set(top)) / len(theirs))
print("top-10 overlap with xapian: %.3f over %d queries" % (statistics.mean(shares), len(shares)))
PYEOF
