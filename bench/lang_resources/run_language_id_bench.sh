#!/usr/bin/env bash
# Benchmark of the compiled language identifier (resources/languages.lid):
#   - its build time (lang_id_build into a temporary file);
#   - its load time and its accuracy over the documents of at least 100
#     characters of en-small.csv, de.csv, fr.csv and es.csv, by voting and by
#     the two-pass identifier (lang_id_bench, built with -DVIZEV_BENCH=ON),
#     leaving out the documents in another language than their corpus or
#     without running text (see language_id_bench.cpp and
#     language_id_left_out.txt).
# Usage: bench/lang_resources/run_language_id_bench.sh BUILD_DIR [CORPORA_DIR]
# CORPORA_DIR defaults to ../shared/bench/corpora (beside the repository).
set -euo pipefail
build=$(cd "${1:?usage: run_language_id_bench.sh BUILD_DIR [CORPORA_DIR]}" && pwd)
corpora=$(cd "${2:-$(dirname "$0")/../../../shared/bench/corpora}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$here/bench_lib.sh"
m=/usr/share/man d=/usr/share/dict h=/usr/share/hunspell
echo "build time: $(seconds taskset -c 0 "$build/tools/lang_resources/lang_id_build" "$tmp/languages.lid" \
  en $m $d/american-english fr $m/fr $d/french es $m/es $d/spanish de $m/de $d/ngerman \
  it $m/it $h/it_IT.dic pt $m/pt_BR $h/pt_PT.dic nl $m/nl $h/nl.dic sv $m/sv $h/sv_SE.dic pl $m/pl -) s"
cmp -s "$tmp/languages.lid" "$build/resources/languages.lid" &&
  echo "  (the same bytes as the build's languages.lid)"
taskset -c 0 "$build/tools/lang_resources/lang_id_bench" "$build/resources/languages.lid" "$corpora" \
  "$here/language_id_left_out.txt"

# The translated messages of 100 characters or more of a few message
# catalogs in each language (msgids for English), one document each.
for code in en de fr es it pt nl sv pl; do
  python3 - "$code" "$tmp/$code.csv" <<'PY'
import glob, struct, sys
code, out = sys.argv[1], sys.argv[2]
folder = {"pt": "pt_BR", "en": "de"}.get(code, code)
texts = []
for name in ["apt", "dpkg", "coreutils", "tar", "grep", "sed", "bash", "findutils", "diffutils"]:
    for path in glob.glob("/usr/share/locale/%s/LC_MESSAGES/%s.mo" % (folder, name)):
        data = open(path, "rb").read()
        magic, _, n, ids, strs = struct.unpack("<IIIII", data[:20])
        if magic != 0x950412DE:
            continue
        for i in range(1, n):
            idl, ido = struct.unpack("<II", data[ids + 8 * i:ids + 8 * i + 8])
            sl, so = struct.unpack("<II", data[strs + 8 * i:strs + 8 * i + 8])
            raw = data[ido:ido + idl] if code == "en" else data[so:so + sl]
            text = raw.split(b"\0")[0].decode("utf-8", "replace")
            text = " ".join(text.split())
            if len(text) >= 100:
                texts.append(text)
with open(out, "w") as f:
    f.write("id,text\n")
    for k, t in enumerate(texts):
        f.write('%s%06d,"%s"\n' % (code, k + 1, t.replace('"', '""')))
PY
done
echo
taskset -c 0 "$build/tools/lang_resources/lang_id_bench" "$build/resources/languages.lid" "$corpora" \
  "$here/language_id_left_out.txt" "$tmp/misses.tsv" "$tmp" | sed -n '/message catalogs/,$p'
