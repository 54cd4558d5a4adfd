#!/usr/bin/env bash
# Benchmark of the Italian and Portuguese resources:
#   - the build time of each language (lang_resources_build into a
#     temporary folder, with the forms of its hunspell dictionary and the
#     context learnt from its manual pages);
#   - TERMSIFT with LANGUAGE=, TAGGING=YES and STEMMING=YES over a corpus of
#     the language's manual-page paragraphs (the section 1 pages of
#     manpages-it and manpages-pt-br formatted by man, paragraphs of at least
#     100 characters, one document each; documents/s and MB/s of the step, as
#     qel reports its time, resource loading included).
# Usage: bench/lang_resources/run_romance_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run_romance_bench.sh BUILD_DIR}" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
stop=/opt/vizev-data/node_modules/stopwords-iso/stopwords-iso.json
unicode=/usr/share/unicode/UnicodeData.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tool=$build/tools/lang_resources/lang_resources_build

seconds() {
  local s
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}
echo "build time per language (s):"
echo "  it $(seconds "$tool" it "$build/tools/lang_resources/it.automorf.att" \
  "$src/tools/lang_resources/data/it_closed.tsv" /usr/share/hunspell/it_IT.dic $stop $unicode \
  "$tmp" training=/usr/share/man/it)"
echo "  pt $(seconds "$tool" pt "$build/tools/lang_resources/pt.automorf.att" \
  "$src/tools/lang_resources/data/pt_closed.tsv" /usr/share/hunspell/pt_PT.dic $stop $unicode \
  "$tmp" training=/usr/share/man/pt_BR)"

echo "TERMSIFT with tags and lemmas over manual-page paragraphs:"
for pair in it:italian:it pt:portuguese:pt_BR; do
  IFS=: read -r code language folder <<<"$pair"
  csv=$tmp/$code.csv
  {
    echo "id,text"
    for page in /usr/share/man/$folder/man1/*.1.gz; do
      MANWIDTH=100000 man -l "$page" 2>/dev/null | col -b || true
    done | sed 's/^ *//' | tr -d '"' | awk 'length >= 100 { printf "%d,\"%s\"\n", ++n, $0 }'
  } >"$csv"
  cat >"$tmp/$code.qel" <<JOB
options encoding=utf-8;
proc import file="$csv" out=work.docs;
run;
proc termsift data=work.docs out=work.counts key=work.terms language="$language"
              stemming=yes tagging=yes;
  var text;
run;
JOB
  log=$(QELROOT=$build "$build/host/qel" run "$tmp/$code.qel" 2>&1)
  secs=$(grep "TERMSIFT used" <<<"$log" | sed -E 's/.*used ([0-9.]+) seconds.*/\1/')
  docs=$(grep "WORK.DOCS has" <<<"$log" | sed -E 's/.* has ([0-9]+) observations.*/\1/')
  bytes=$(stat -c %s "$csv")
  awk -v c="$code" -v d="$docs" -v b="$bytes" -v s="$secs" 'BEGIN {
    printf "  %s: %d documents, %.2f MB in %s s: %.0f documents/s, %.2f MB/s\n", c, d, b / 1e6, s,
      d / s, b / 1e6 / s }'
done
