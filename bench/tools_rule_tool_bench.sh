#!/usr/bin/env bash
# Seconds of each compiler of rule_tool on a rule set of a realistic size and
# of each run over a text collection (one text a line).
#
#   bench/tools_rule_tool_bench.sh BUILD_DIR [TEXTS]
#
# TEXTS is a file of one text a line, or a CSV file with a "text" column
# (en-large.csv of the benchmark corpora: its texts, one a line); the
# default is the glosses of examples/wordnet-glosses.csv, 400 texts. The
# rules are made from the texts themselves, so that they match: 500 entity
# rules (word pairs of the texts), a concept set of 500 terms and a pattern,
# 300 categories of three terms each, 200 fact rules of one predicate, a
# synonym dictionary of 500 entries ("what is <PERSON> WORD", the terms as
# the PERSON class) and a language
# package of 500 user-table lines (word pairs). The synonym run asks one
# question per text, at most 20,000 ("what is TERM TERM", a key each), the
# package run every word of the texts.
# Each figure is wall-clock seconds; work files go to a temporary folder that
# is removed at the end.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/tools/rule_tools/rule_tool
res=$build/resources
work=$(mktemp -d "${TMPDIR:-/tmp}/rule-tool-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if (($# > 1)) && [[ $2 == *.csv ]]; then
  python3 -c '
import csv, sys
csv.field_size_limit(1 << 30)
with open(sys.argv[1], newline="") as f, open(sys.argv[2], "w") as out:
    for row in csv.DictReader(f):
        out.write(" ".join(row["text"].split()) + "\n")
' "$2" "$work/texts.txt"
elif (($# > 1)); then
  cp "$2" "$work/texts.txt"
else
  # The quoted text column of the glosses, one text a line.
  sed -n '2,$p' "$root/examples/wordnet-glosses.csv" | sed 's/^[^,]*,[^,]*,//; s/^"//; s/"$//' \
    >"$work/texts.txt"
fi
cd "$work"
lines=$(wc -l <texts.txt)

# The words of the texts, most frequent first, letters only.
tr -cs 'A-Za-z' '\n' <texts.txt | tr 'A-Z' 'a-z' | awk 'length($0) > 3' | sort | uniq -c |
  sort -rn | awk '{print $2}' >words.txt
# Word pairs of the texts.
awk '{ n = split(tolower($0), w, /[^a-z]+/); for (i = 1; i < n; i++)
       if (length(w[i]) > 3 && length(w[i + 1]) > 3) print w[i], w[i + 1] }' texts.txt |
  sort | uniq -c | sort -rn | awk '{print $2, $3}' | awk 'NR <= 500' >pairs.txt

awk '{ printf "PAIR%d: %s\n", NR % 50, $0 }' pairs.txt >entities.rules
head -500 words.txt | sed 's/$/,/' >terms.txt
printf '__REGEX__\n[0-9]+,number\n' >numbers.txt
printf 'TOKENIZER=%s\nCONCEPT=Term:CLASSIFIER:terms.txt\nCONCEPT=Number:REGEX:numbers.txt\n' \
  "$res/en.utf8.tkzo" >set.cfg
head -900 words.txt | paste -d' ' - - - |
  awk '{ printf "%d:topic%d:(OR,\"%s\",\"%s\",\"%s\")\n", NR, NR, $1, $2, $3 }' | awk 'NR <= 300' \
  >topics.txt
printf 'CONCEPT:Term\nCONCEPT:Number\nRELTYPE:near:Term:Term\n' >facts.ssem
sed -n '1,200p' pairs.txt | awk '{ printf "near: Term/0 %s Term/1\n", $1 }' >facts.rules

# Synonyms: "what is <PERSON> WORD" keys, over a set whose tagger cuts them.
printf 'TAGGER=%s\nCONCEPT=PERSON:CLASSIFIER:terms.txt\n' "$res/en.utf8.std.htagger" >syn.cfg
head -500 words.txt | awk '{ printf "what is <PERSON> %s;<PERSON> %s;WHAT;n%d;[what:%d]\n", $1, $1, NR, NR }' \
  >synonyms.src
echo the >elidable.txt
head -500 words.txt >keywords.txt
awk -v n="$(wc -l <keywords.txt)" 'NR == FNR { k[FNR - 1] = $1; next }
  FNR <= 20000 { w = k[FNR % n]; print "what is", w, w }' keywords.txt texts.txt >questions.txt
# Variants: each word pair a user-table line; the words of the texts.
awk '$1 != $2 { print $1 ":" $2 }' pairs.txt | awk '!seen[$0]++' >variants.txt
tr -cs 'A-Za-z' '\n' <texts.txt | awk 'length($0) > 0' >textwords.txt

timed() {
  local what=$1 t
  shift
  TIMEFORMAT='%3R'
  t=$({ time "$@" >"$what.out" 2>"$what.err"; } 2>&1)
  printf '%-22s %8s s\n' "$what" "$t"
}

echo "rule_tool over $lines texts"
timed entities-build "$tool" entities-build entities.rules entities.li
timed concepts-build "$tool" concepts-build set.cfg set.cpt
timed categories-build "$tool" categories-build topics.txt topics.mco
printf 'TOKENIZER=%s\nCONCEPTS=set.cpt\nSSEM=facts.ssem\nRULES=facts.rules\n' \
  "$res/en.utf8.tkzo" >facts.cfg
timed facts-build "$tool" facts-build facts.cfg facts.lei
"$tool" concepts-build syn.cfg syn.cpt >/dev/null 2>&1
timed syndic-build "$tool" syndic-build syn.cpt synonyms.src elidable.txt synonyms.syndic
timed tlp-build "$tool" tlp-build -user variants.txt english.tlp
timed entities-run "$tool" entities-run entities.li texts.txt
timed concepts-run "$tool" concepts-run set.cpt texts.txt
timed categories-run "$tool" categories-run topics.mco texts.txt
timed facts-run "$tool" facts-run facts.lei texts.txt
timed syndic-run "$tool" syndic-run synonyms.syndic questions.txt
timed tlp-run "$tool" tlp-run english.tlp textwords.txt
echo "syndic-run over $(wc -l <questions.txt) questions, tlp-run over $(wc -l <textwords.txt) words"
for r in entities concepts categories facts syndic tlp; do
  printf '%-22s %8d lines\n' "$r-run output" "$(wc -l <"$r-run.out")"
done
