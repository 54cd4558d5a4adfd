#!/usr/bin/python3
"""Writes a word list of our own for tuning the English speller's costs (never
the benchmark's key): lower-case words of 4-15 letters seen at least 3 times
in the tagged Brown corpus and present in the speller's word list, 2,000 of
them with one random edit (delete, insert, substitute, swap of two adjacent
different letters; seed 2024) that leaves the word list, and 2,000 as they
are.
usage: make_tune_list.py BROWN_DIR WORDS OUT_WORDS OUT_KEY
"""
import collections
import glob
import os
import random
import re
import sys

brown, words_path, out_words, out_key = sys.argv[1:5]
known = set(l.strip() for l in open(words_path, encoding="utf-8", errors="replace"))
cnt = collections.Counter()
for f in sorted(glob.glob(os.path.join(brown, "c[a-r][0-9][0-9]"))):
    for tok in open(f, encoding="latin-1").read().split():
        w = tok.rsplit("/", 1)[0]
        if re.fullmatch(r"[a-z]{4,15}", w):
            cnt[w] += 1
pool = sorted(w for w, n in cnt.items() if n >= 3 and w in known)
rng = random.Random(2024)
rng.shuffle(pool)
letters = "abcdefghijklmnopqrstuvwxyz"
rows = []
for w in pool[:2000]:
    rows.append((w, "correct", w))
for w in pool[2000:]:
    if len([r for r in rows if r[1] == "misspelled"]) >= 2000:
        break
    op = rng.randrange(4)
    i = rng.randrange(len(w))
    if op == 0:
        m = w[:i] + w[i + 1:]
    elif op == 1:
        m = w[:i] + rng.choice(letters) + w[i:]
    elif op == 2:
        m = w[:i] + rng.choice(letters) + w[i + 1:]
    else:
        if i + 1 >= len(w) or w[i] == w[i + 1]:
            continue
        m = w[:i] + w[i + 1] + w[i] + w[i + 2:]
    if m in known or m == w:
        continue
    rows.append((m, "misspelled", w))
rng.shuffle(rows)
with open(out_words, "w") as o, open(out_key, "w") as k:
    for n, (m, kind, w) in enumerate(rows):
        o.write(m + "\n")
        k.write(f"{n}\t{m}\t{kind}\t{w}\n")
