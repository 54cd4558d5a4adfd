#!/usr/bin/env bash
# Agreement of the Korean word-list analyzer (ko.lang, the analyzer TERMSIFT
# uses for Korean) with the analyses that Lucene's Korean tokenizer
# (liblucene8-java) makes from the same dictionary, mecab-ko-dic 2.0.3, over
# the paragraphs of the Korean Debian FAQ (debian-faq-ko): word boundaries,
# stems and word classes (see korean_agreement.py), and the analyzer's load
# and analysis times.
#
# usage: bench/cjk/run_korean_agreement.sh BUILD_DIR [FAQ_TXT_GZ]
set -euo pipefail
build=$1
faq=${2:-/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz}
here=$(cd "$(dirname "$0")" && pwd)
jars=/usr/share/java
cp="$(ls $jars/lucene-analyzers-nori-*.jar | tail -1):$(ls $jars/lucene-core-*.jar | tail -1)"
cp="$cp:$(ls $jars/lucene-analyzers-common-*.jar | tail -1)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One paragraph (blank-line separated, blanks joined) with Hangul a line.
zcat "$faq" | /usr/bin/python3 -c '
import sys
paras = [" ".join(p.split()) for p in sys.stdin.read().split("\n\n")]
for p in paras:
    if any("\uac00" <= c <= "\ud7a3" for c in p):
        print(p)' > "$work/faq.txt"
echo "text: $(wc -l < "$work/faq.txt") paragraphs, $(wc -c < "$work/faq.txt") bytes"
javac -nowarn -d "$work" -cp "$cp" "$here/KoreanReference.java"
java -cp "$cp:$work" KoreanReference < "$work/faq.txt" > "$work/faq.ref"
"$build/tools/segmenter_resources/cjk_seg" -a "$build/resources/ko.lang" < "$work/faq.txt" \
  > "$work/faq.ours"
/usr/bin/python3 "$here/korean_agreement.py" "$work/faq.ours" "$work/faq.ref" "$work/faq.txt"
