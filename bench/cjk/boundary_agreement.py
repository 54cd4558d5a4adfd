#!/usr/bin/python3
"""Word-boundary agreement of two segmentations of the same lines (words
separated by spaces, one line per input line). Whitespace is ignored: a
boundary is an offset into the line's non-space characters. Prints
precision, recall and F1 of TEST against REFERENCE and the commonest
disagreements (words of one side whose span the other side cuts
differently).

With --drop-punct, ASCII characters other than letters and digits are
removed from both sides first (for segmenters that drop them).

usage: boundary_agreement.py [--drop-punct] TEST REFERENCE
"""
import collections
import sys


DROP = "--drop-punct" in sys.argv


def spans(words):
    out, at = [], 0
    for w in words:
        if DROP:
            w = "".join(c for c in w if ord(c) >= 128 or c.isalnum())
        n = len("".join(w.split()))
        if n:
            out.append((at, at + n, w))
            at += n
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    test = open(args[0], encoding="utf-8").read().split("\n")
    ref = open(args[1], encoding="utf-8").read().split("\n")
    tp = fp = fn = skipped = 0
    only_test, only_ref = collections.Counter(), collections.Counter()
    for a, b in zip(test, ref):
        sa, sb = spans(a.split(" ")), spans(b.split(" "))
        if (sa[-1][1] if sa else 0) != (sb[-1][1] if sb else 0):
            skipped += 1  # the two sides do not hold the same characters
            continue
        ba = {e for _, e, _ in sa[:-1]}
        bb = {e for _, e, _ in sb[:-1]}
        tp += len(ba & bb)
        fp += len(ba - bb)
        fn += len(bb - ba)
        wa = {(s, e): w for s, e, w in sa}
        wb = {(s, e): w for s, e, w in sb}
        for k, w in wa.items():
            if k not in wb:
                only_test[w] += 1
        for k, w in wb.items():
            if k not in wa:
                only_ref[w] += 1
    p = tp / (tp + fp) if tp + fp else 0.0
    r = tp / (tp + fn) if tp + fn else 0.0
    f = 2 * p * r / (p + r) if p + r else 0.0
    print(f"lines {min(len(test), len(ref))} (skipped {skipped}), boundaries: test {tp + fp}, reference {tp + fn}")
    print(f"precision {p:.4f} recall {r:.4f} F1 {f:.4f}")
    print("commonest words of the test not in the reference:",
          ", ".join(f"{w} {n}" for w, n in only_test.most_common(15)))
    print("commonest words of the reference not in the test:",
          ", ".join(f"{w} {n}" for w, n in only_ref.most_common(15)))


main()
