#!/usr/bin/python3
"""Writes jieba's words (default mode, HMM on; or --no-hmm) of each line of a
UTF-8 file, separated by one space, for boundary_agreement.py.

usage: jieba_words.py [--no-hmm] TEXT > words
"""
import sys

import jieba

args = [a for a in sys.argv[1:] if not a.startswith("--")]
hmm = "--no-hmm" not in sys.argv
jieba.setLogLevel(60)
with open(args[0], encoding="utf-8") as f:
    for line in f.read().split("\n"):
        print(" ".join(w for w in jieba.lcut(line, HMM=hmm) if w.strip()))
