#!/usr/bin/python3
"""Scores pipe-format output (stdin) against a key written by
make_tune_list.py: correct words accepted, top-1 and any-suggestion accuracy.
usage: en_spell < words | score_tune.py KEY"""
import sys
key = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
res = [l for l in sys.stdin.read().split("\n")[1:] if l != ""]
assert len(res) == len(key), (len(res), len(key))
c_ok = c_n = m_n = top1 = anyhit = 0
rejected = []
for (i, word, kind, target), r in zip(key, res):
    sugg = r.split(": ", 1)[1].split(", ") if r.startswith("&") else []
    if kind == "correct":
        c_n += 1
        c_ok += r[0] in "*+-"
        if r[0] not in "*+-":
            rejected.append(word)
    else:
        m_n += 1
        top1 += bool(sugg) and sugg[0] == target
        anyhit += target in sugg
print(f"correct {c_ok}/{c_n} top1 {top1}/{m_n} = {top1 / m_n:.4f} any {anyhit / m_n:.4f}"
      f" rejected {rejected[:10]}")
