#!/usr/bin/python3
"""Agreement of the Korean word-list analyzer (cjk_seg -a ko.lang, words
"word/tag/root") with the analyses that Lucene's Korean tokenizer makes from
the same dictionary (KoreanReference.java, tokens "surface/TAG/FIRST"),
line by line:

- word boundaries: the ends of our words against the ends of the runs of
  reference tokens that touch one another and are all Hangul or all not
  (the morphemes of one word joined, as our analyzer keeps a word whole);
  offsets are characters of the line;
- stems: for each of our all-Hangul words whose span the reference cuts at
  its ends, our root (a final 다 of a verb or adjective root dropped)
  against the first morpheme of the reference's first token there;
- classes: noun, proper noun, verb, adjective, adverb, pronoun, other, ours
  from the tag, the reference's from the word's first token (a noun
  followed by a verb or adjective suffix, XSV or XSA, is a verb or an
  adjective, as the dictionary reads 사용합니다).

usage: korean_agreement.py OURS REFERENCE TEXT
"""
import collections
import sys


def hangul(s):
    return all("\uac00" <= c <= "\ud7a3" for c in s)


def spans(line, pieces):
    """(start, end) character offsets in the line of each piece, found in
    order (None for a piece not found)."""
    out, at = [], 0
    for p in pieces:
        k = line.find(p, at) if p else -1
        if k < 0:
            out.append(None)
            continue
        out.append((k, k + len(p)))
        at = k + len(p)
    return out


OURS = {"NN": "noun", "NRN": "noun", "NNP": "proper", "VB": "verb", "AJ": "adjective",
        "AD": "adverb", "PR": "pronoun"}
REF = {"NNG": "noun", "NNB": "noun", "NNBC": "noun", "NR": "noun", "XR": "noun",
       "NNP": "proper", "VV": "verb", "VX": "verb", "XSV": "verb", "VA": "adjective",
       "XSA": "adjective", "MAG": "adverb", "MAJ": "adverb", "NP": "pronoun"}


def main():
    ours = open(sys.argv[1], encoding="utf-8").read().split("\n")
    ref = open(sys.argv[2], encoding="utf-8").read().split("\n")
    text = open(sys.argv[3], encoding="utf-8").read().split("\n")
    tp = fp = fn = 0
    stems = stem_same = 0
    classes = class_same = 0
    confusions = collections.Counter()
    stem_diffs = collections.Counter()
    for line, a, b in zip(text, ours, ref):
        our_words = [w.rsplit("/", 2) for w in a.split(" ") if w.count("/") >= 2]
        ref_tokens = [w.rsplit("/", 2) for w in b.split(" ") if w.count("/") >= 2]
        our_spans = spans(line, [w[0] for w in our_words])
        ref_spans = spans(line, [t[0] for t in ref_tokens])
        ours_ok = [(s, w) for s, w in zip(our_spans, our_words) if s]
        ref_ok = [(s, t) for s, t in zip(ref_spans, ref_tokens) if s]
        # Reference words: runs of touching tokens of one script class.
        runs = []
        for s, t in ref_ok:
            if runs and runs[-1][1] == s[0] and hangul(runs[-1][2]) == hangul(t[0]):
                runs[-1] = (runs[-1][0], s[1], runs[-1][2] + t[0], runs[-1][3] + [t])
            else:
                runs.append((s[0], s[1], t[0], [t]))
        # Boundaries where both sides have text around them.
        ref_ends = {e for _, e, _, _ in runs}
        our_ends = {s[1] for s, _ in ours_ok}
        tp += len(ref_ends & our_ends)
        fp += len(our_ends - ref_ends)
        fn += len(ref_ends - our_ends)
        by_span = {(s, e): toks for s, e, _, toks in runs}
        for (s, e), (word, tag, root) in ours_ok:
            if not hangul(word) or (s, e) not in by_span:
                continue
            toks = by_span[(s, e)]
            first = toks[0]
            stems += 1
            mine = root[:-1] if tag in ("VB", "AJ", "GAX") and root.endswith("다") else root
            if mine == first[2]:
                stem_same += 1
            else:
                stem_diffs[(word, mine, first[2])] += 1
            ref_class = REF.get(first[1], "other")
            if ref_class == "noun" and len(toks) > 1 and toks[1][1] in ("XSV", "XSA"):
                ref_class = REF[toks[1][1]]
            our_class = OURS.get(tag, "other")
            classes += 1
            class_same += our_class == ref_class
            if our_class != ref_class:
                confusions[(our_class, ref_class)] += 1
    p = tp / (tp + fp) if tp + fp else 0.0
    r = tp / (tp + fn) if tp + fn else 0.0
    f = 2 * p * r / (p + r) if p + r else 0.0
    print(f"word boundaries: precision {p:.4f} recall {r:.4f} F1 {f:.4f}")
    print(f"stems: {stem_same} of {stems} Hangul words agree ({stem_same / max(stems, 1):.4f})")
    print(f"classes: {class_same} of {classes} agree ({class_same / max(classes, 1):.4f})")
    print("commonest class differences (ours, reference):",
          ", ".join(f"{a}/{b} {n}" for (a, b), n in confusions.most_common(8)))
    print("commonest stem differences (word, ours, reference):",
          ", ".join(f"{w} {m} {x} {n}" for (w, m, x), n in stem_diffs.most_common(10)))


main()
