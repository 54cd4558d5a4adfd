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

. "$(dirname "$0")/bench_lib.sh"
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
  man_page_corpus /usr/share/man/$folder "$csv"
  termsift_speed "$build" "$tmp" "$code" "$language" "$csv"
done
