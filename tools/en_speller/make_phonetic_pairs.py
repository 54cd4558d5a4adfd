#!/usr/bin/python3
"""Writes en_phonetic_pairs.txt: example pairs of an English spelling and its
sound classes, one letter for one class, from which the speller's gene map is
learned at build time.

The words are every 25th all-lower-case word of 2-12 letters of the Debian
word list (wamerican, SCOWL). Each letter gets a rough sound class by these
rules of English spelling, written for this file:
  vowels a e i o u, and y after a consonant -> 'a'; a final e after a
  consonant is silent; b p -> 'b' (p before h -> 'f', the h silent); f v
  -> 'f'; c -> 's' before e, i, y, else 'k'; k q -> 'k' (c before k, and
  k before n at the start, silent); g -> 'j' before e, i, y, else 'k'
  (gh silent); j -> 'j'; s z x -> 's'; d t -> 't' (th: 't', h silent);
  l -> 'l'; m n -> 'n'; r -> 'r'; w -> 'w' (w before r at the start
  silent); h -> 'h' at the start or after a vowel and before a vowel, else
  silent; a doubled consonant's second letter is silent.
The silent class is '-'.
usage: make_phonetic_pairs.py /usr/share/dict/american-english > en_phonetic_pairs.txt
"""
import re
import sys

VOWELS = set("aeiou")


def classes(w):
    out = []
    n = len(w)
    for i, ch in enumerate(w):
        prev = w[i - 1] if i > 0 else ""
        nxt = w[i + 1] if i + 1 < n else ""
        if ch in VOWELS:
            c = "-" if ch == "e" and i == n - 1 and i > 0 and prev not in VOWELS else "a"
        elif ch == "y":
            c = "a" if i > 0 and prev not in VOWELS else "j"
        elif ch == prev and ch not in VOWELS:
            c = "-"
        elif ch in "bp":
            c = "f" if ch == "p" and nxt == "h" else "b"
        elif ch in "fv":
            c = "f"
        elif ch == "c":
            c = "-" if nxt == "k" else ("s" if nxt in ("e", "i", "y") else "k")
        elif ch in "kq":
            c = "-" if ch == "k" and i == 0 and nxt == "n" else "k"
        elif ch == "g":
            c = "-" if nxt == "h" else ("j" if nxt in ("e", "i", "y") else "k")
        elif ch == "j":
            c = "j"
        elif ch in "szx":
            c = "s"
        elif ch in "dt":
            c = "t"
        elif ch == "l":
            c = "l"
        elif ch in "mn":
            c = "n"
        elif ch == "r":
            c = "r"
        elif ch == "w":
            c = "-" if i == 0 and nxt == "r" else "w"
        elif ch == "h":
            if prev in ("p", "t", "g", "c", "s", "w"):
                c = "-"
            elif (i == 0 or prev in VOWELS) and nxt in VOWELS:
                c = "h"
            else:
                c = "-"
        else:
            c = ch
        out.append(c)
    return "".join(out)


words = [w.strip() for w in open(sys.argv[1], encoding="utf-8")]
words = [w for w in words if re.fullmatch(r"[a-z]{2,12}", w)]
for w in words[::25]:
    print(w, classes(w))
