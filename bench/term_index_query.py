#!/usr/bin/python3
"""Query benchmark of the term index beside the Xapian peer, in one run.

usage: term_index_query.py BUILD_DIR CORPUS.csv WORKDIR [--rounds R]

Catalogs the corpus with term_catalog --bigrams (every document a TEXT file of
its own under WORKDIR, untimed setup), indexes it with the peer
bench/peers/xapian_index.py (positions on), then runs the 1,000 queries of
corpora/work/queries.tsv (bench/peers/make_queries.py) for the top 10 with
term_query --tsv (one untimed pass, then 5 timed passes) and with the peer
xapian_query.py, alternating the two R times (default 2), so that the pair
shares the machine's drift. Finally times a compaction of the index that
drops every 10th document (term_maintain). Prints each program's own
figures. Phrase queries search the bigram term of their two words; one
whose bigram occurs nowhere is left out (term_query counts those).
"""
import os
import subprocess
import sys

BENCH_PEERS = "/work/shared/bench/peers"
PY = "/usr/bin/python3"
sys.path.insert(0, BENCH_PEERS)
from common import WORK  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from term_index_catalog import write_documents  # noqa: E402


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.stderr.write(r.stderr)
        sys.exit(1)
    return r.stdout


def main():
    build, corpus, work = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 2
    tools = os.path.join(build, "tools", "term_index")
    queries = os.path.join(WORK, "queries.tsv")
    if not os.path.exists(queries):
        run([PY, os.path.join(BENCH_PEERS, "make_queries.py")])
    _, listing = write_documents(corpus, work)
    prefix = os.path.join(work, "ix")
    sys.stdout.write(run([os.path.join(tools, "term_catalog"), "--bigrams", prefix, listing]))
    xdb = os.path.join(work, "xapian-pos")
    sys.stdout.write(run([PY, os.path.join(BENCH_PEERS, "xapian_index.py"), corpus, xdb]))
    for r in range(rounds):
        out = run([os.path.join(tools, "term_query"), "--tsv", "--quiet", "--top", "10",
                   "--passes", "5", prefix, queries])
        print("round %d term_query: %s" % (r, out.strip().splitlines()[-1]))
        out = run([PY, os.path.join(BENCH_PEERS, "xapian_query.py"), xdb, "5"])
        print("round %d xapian:\n%s" % (r, out.strip()))
    sys.stdout.write(run([os.path.join(tools, "term_maintain"), "compact", prefix,
                          "--delete-every", "10"]))


if __name__ == "__main__":
    main()
