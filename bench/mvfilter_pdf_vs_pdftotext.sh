#!/usr/bin/env bash
# Times the engine's PDF to text (mvfilter_pdf_bench) and pdftotext on the
# groff sample PDFs in alternating runs: pages/s of each.
# Usage: bench/mvfilter_pdf_vs_pdftotext.sh <build>/bench/mvfilter_pdf_bench [rounds]
set -euo pipefail
bench=$1
rounds=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pages=0
for f in /usr/share/doc/groff/examples/mom/*.pdf.gz; do
  gzip -dc "$f" > "$dir/$(basename "$f" .gz)"
  n=$(pdfinfo "$dir/$(basename "$f" .gz)" 2>/dev/null | awk '/^Pages:/ {print $2}')
  pages=$((pages + ${n:-0}))
done
for r in $(seq "$rounds"); do
  "$bench" --benchmark_filter=BM_GroffPdfToText --benchmark_min_time=1 2>/dev/null |
    awk -v r="$r" '/BM_GroffPdfToText/ {for (i = 1; i <= NF; i++) if ($i ~ /pages\/s=/) print "round " r " engine    " $i}'
  start=$(date +%s.%N)
  for i in $(seq 10); do
    for f in "$dir"/*.pdf; do pdftotext -q "$f" /dev/null || true; done
  done
  end=$(date +%s.%N)
  echo "round $r pdftotext pages/s=$(echo "$pages * 10 / ($end - $start)" | bc -l | cut -c1-8)"
done
