# Shared steps of the language benchmarks (sourced by run_lang_bench.sh,
# run_romance_bench.sh and run_north_bench.sh).

# Prints the seconds a command takes (its output dropped), one decimal.
seconds() {
  local s
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}

# Writes to CSV the paragraphs of at least 100 characters of the section 1
# manual pages in the man folder FOLDER, formatted by man, one document each.
man_page_corpus() {
  local folder=$1 csv=$2
  {
    echo "id,text"
    for page in "$folder"/man1/*.1.gz; do
      MANWIDTH=100000 man -l "$page" 2>/dev/null | col -b || true
    done | sed 's/^ *//' | tr -d '"' | awk 'length >= 100 { printf "%d,\"%s\"\n", ++n, $0 }'
  } >"$csv"
}

# TERMSIFT with LANGUAGE=, TAGGING=YES and STEMMING=YES over CSV: prints the
# documents/s and MB/s of the step, as qel reports its time (resource loading
# included). Usage: termsift_speed BUILD_DIR WORK_DIR CODE LANGUAGE CSV
termsift_speed() {
  local build=$1 tmp=$2 code=$3 language=$4 csv=$5 log secs docs bytes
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
}
