#!/usr/bin/python3
"""Cataloging benchmark of the term index beside the Xapian peer.

usage: term_index_catalog.py TERM_CATALOG CORPUS.csv WORKDIR [--skip-peer]

Writes every document of the corpus as a TEXT file of its own under WORKDIR
(untimed), then runs, one after the other: term_catalog over the list with
--image (catalog and save timed by the tool, then load and map), and the
peer bench/peers/xapian_index.py with positions. Peak RSS of each comes from
/usr/bin/time. Prints one line of figures per program. The machine may be
shared: the figures are wall-clock times of one run.
"""
import os
import re
import shutil
import subprocess
import sys

BENCH_PEERS = "/work/shared/bench/peers"
sys.path.insert(0, BENCH_PEERS)
from common import read_csv  # noqa: E402


def peak_rss_kib(stderr):
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", stderr)
    return int(m.group(1)) if m else -1


def cpu_seconds(stderr):
    u = re.search(r"User time \(seconds\): ([0-9.]+)", stderr)
    s = re.search(r"System time \(seconds\): ([0-9.]+)", stderr)
    return float(u.group(1)) + float(s.group(1)) if u and s else -1.0


def write_documents(corpus, work):
    """Every row of the corpus as a file under WORK/docs (WORK made afresh);
    returns the ids and the path of the list of files."""
    ids, texts = read_csv(corpus)
    docs = os.path.join(work, "docs")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(docs)
    listing = os.path.join(work, "list.txt")
    with open(listing, "w", encoding="utf-8") as lst:
        for i, t in zip(ids, texts):
            path = os.path.join(docs, i + ".txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(t)
            lst.write(path + "\n")
    return ids, listing


def main():
    tool, corpus, work = sys.argv[1], sys.argv[2], sys.argv[3]
    skip_peer = "--skip-peer" in sys.argv[4:]
    ids, listing = write_documents(corpus, work)
    prefix = os.path.join(work, "ix")
    r = subprocess.run(["/usr/bin/time", "-v", tool, "--image", prefix, listing],
                       capture_output=True, text=True)
    sys.stdout.write(r.stdout)
    if r.returncode != 0:
        sys.stderr.write(r.stderr)
        sys.exit(1)
    size = sum(os.path.getsize(prefix + s) for s in (".idx", ".alph"))
    print("term_index docs=%d peak_rss_MiB=%.1f index_MB=%.1f image_MB=%.1f cpu_s=%.2f" % (
        len(ids), peak_rss_kib(r.stderr) / 1024, size / 1e6,
        os.path.getsize(prefix + ".sidx") / 1e6, cpu_seconds(r.stderr)))
    if not skip_peer:
        db = os.path.join(work, "xapian")
        r = subprocess.run(["/usr/bin/time", "-v", "/usr/bin/python3",
                            os.path.join(BENCH_PEERS, "xapian_index.py"), corpus, db],
                           capture_output=True, text=True)
        sys.stdout.write(r.stdout)
        print("xapian peak_rss_MiB=%.1f cpu_s=%.2f" % (peak_rss_kib(r.stderr) / 1024,
                                                     cpu_seconds(r.stderr)))


if __name__ == "__main__":
    main()
