#!/usr/bin/env bash
# TERMSIFT's speed in each language with resources: LANGUAGE=, TAGGING=YES
# and STEMMING=YES over the language's corpus, one core (taskset), as qel
# reports the step's time (resource loading included):
#   - English over en-large.csv, German, French and Spanish over de.csv,
#     fr.csv and es.csv of the benchmark corpora;
#   - Italian, Portuguese, Dutch, Swedish and Polish over the paragraphs of
#     at least 100 characters of their section 1 manual pages (manpages-it,
#     -pt-br, -nl, -sv, -pl formatted by man, one document each).
# Each language runs ROUNDS times (default 3), the languages in turn; the
# median of its rounds is printed. With BASE_BUILD_DIR (another build of
# the engine, such as main's), each English run of BUILD_DIR is paired with
# one of BASE_BUILD_DIR, alternating, and the median of the time ratios is
# printed.
# Usage: bench/lang_resources/run_termsift_bench.sh BUILD_DIR [CORPORA_DIR [ROUNDS [BASE_BUILD_DIR]]]
# CORPORA_DIR defaults to ../shared/bench/corpora (beside the repository).
set -euo pipefail
build=$(cd "${1:?usage: run_termsift_bench.sh BUILD_DIR [CORPORA_DIR [ROUNDS [BASE_BUILD_DIR]]]}" && pwd)
corpora=$(cd "${2:-$(dirname "$0")/../../../shared/bench/corpora}" && pwd)
rounds=${3:-3}
base=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/bench_lib.sh"

declare -A csv=([en]=$corpora/en-large.csv [de]=$corpora/de.csv [fr]=$corpora/fr.csv
  [es]=$corpora/es.csv)
declare -A name=([en]=english [de]=german [fr]=french [es]=spanish [it]=italian [pt]=portuguese
  [nl]=dutch [sv]=swedish [pl]=polish)
for pair in it:it pt:pt_BR nl:nl sv:sv pl:pl; do
  code=${pair%%:*} folder=${pair#*:}
  man_page_corpus "/usr/share/man/$folder" "$tmp/$code.csv"
  csv[$code]=$tmp/$code.csv
done
codes=(en de fr es it pt nl sv pl)

# The step's seconds and documents of one run: run BUILD CODE.
run() {
  local b=$1 code=$2
  termsift_speed "$b" "$tmp" "$code" "${name[$code]}" "${csv[$code]}" >"$tmp/line"
  sed -E 's/.*: ([0-9]+) documents, .* in ([0-9.]+) s:.*/\2 \1/' "$tmp/line"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times docs
ratios=""
for ((r = 0; r < rounds; ++r)); do
  for code in "${codes[@]}"; do
    out=$(taskset -c 0 bash -c "$(declare -f run termsift_speed); $(declare -p name csv); tmp=$tmp; run $build $code")
    s=${out%% *}
    docs[$code]=${out#* }
    times[$code]+="$s "
    if [[ $code == en && -n $base ]]; then
      b=$(taskset -c 0 bash -c "$(declare -f run termsift_speed); $(declare -p name csv); tmp=$tmp; run $base en")
      b=${b%% *}
      ratios+="$(awk -v a="$s" -v b="$b" 'BEGIN { print a / b }') "
    fi
  done
done
echo "TERMSIFT with tags and lemmas, one core, median of $rounds rounds:"
for code in "${codes[@]}"; do
  s=$(tr ' ' '\n' <<<"${times[$code]}" | grep . | median)
  bytes=$(stat -c %s "${csv[$code]}")
  awk -v c="$code" -v d="${docs[$code]}" -v b="$bytes" -v s="$s" 'BEGIN {
    printf "  %s: %.2f MB in %s s: %.0f documents/s, %.2f MB/s\n", c, b / 1e6, s, d / s, b / 1e6 / s }'
done
if [[ -n $base ]]; then
  echo "  English time against $base: median ratio $(tr ' ' '\n' <<<"$ratios" | grep . | median)"
fi
