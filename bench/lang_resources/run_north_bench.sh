#!/usr/bin/env bash
# Benchmark of the Dutch, Swedish and Polish resources:
#   - the build time of each language (lang_resources_build into a
#     temporary folder, with the context learnt from its manual pages);
#   - TERMSIFT with LANGUAGE=, TAGGING=YES and STEMMING=YES over a corpus of
#     the language's manual-page paragraphs (the section 1 pages of
#     manpages-nl, manpages-sv, manpages-pl formatted by man, paragraphs of
#     at least 100 characters, one document each; documents/s and MB/s of
#     the step, as qel reports its time, resource loading included).
# Usage: bench/lang_resources/run_north_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run_north_bench.sh BUILD_DIR}" && pwd)
stop=/opt/vizev-data/node_modules/stopwords-iso/stopwords-iso.json
unicode=/usr/share/unicode/UnicodeData.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tool=$build/tools/lang_resources/lang_resources_build

. "$(dirname "$0")/bench_lib.sh"
echo "build time per language (s):"
echo "  nl $(seconds "$tool" nl "$build/tools/lang_resources/nl.automorf.att" $stop $unicode "$tmp" \
  hunspell=/usr/share/hunspell/nl.dic training=/usr/share/man/nl)"
echo "  sv $(seconds "$tool" sv "$build/tools/lang_resources/sv.automorf.att" $stop $unicode "$tmp" \
  hunspell=/usr/share/hunspell/sv_SE.dic training=/usr/share/man/sv)"
echo "  pl $(seconds "$tool" pl "$build/tools/lang_resources/pl.automorf.att" $stop $unicode "$tmp" \
  training=/usr/share/man/pl)"

echo "TERMSIFT with tags and lemmas over manual-page paragraphs:"
for pair in nl:dutch sv:swedish pl:polish; do
  code=${pair%%:*} language=${pair#*:}
  csv=$tmp/$code.csv
  man_page_corpus /usr/share/man/$code "$csv"
  termsift_speed "$build" "$tmp" "$code" "$language" "$csv"
done
