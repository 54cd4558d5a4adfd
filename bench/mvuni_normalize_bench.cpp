// Canonical normalization throughput over accented text written both
// precomposed and decomposed (Latin, Greek, Vietnamese), with the database
// built from the Unicode data file; and one database load from text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mvstd/d_ustring.h"
#include "mvuni/unicode_db.h"
#include "mvuni/unicode_norm.h"

namespace {

// Normalizing and comparing share one database, loaded from this path on first use, and skip when
// it is null. The build benchmark goes round that shared copy and parses the file afresh in each
// iteration.
const char kData[] = "/usr/share/unicode/UnicodeData.txt";

// The result of the first call is kept, even a null one, so a failed load is not tried again. The
// database lives until the process ends, and callers must not free it.
unicode_db* database() {
  static unicode_db* db = load_from_txt_unicode_db(kData);
  return db;
}

// Words of 16-bit text, half of their accented letters decomposed.
std::vector<uint16_t> text_of(size_t units) {
  static const std::u16string words[] = {u"caf\u00e9",
                                         u"cafe\u0301",
                                         u"na\u00efve",
                                         u"nai\u0308ve",
                                         u"\u1f00\u03bb\u03c6\u03b1",
                                         u"\u03b1\u0313\u03bb",
                                         u"Vi\u1ec7t",
                                         u"Vie\u0323\u0302t",
                                         u"text",
                                         u"stra\u00dfe",
                                         u"a\u0301\u0327",
                                         u"\u00c5ngstr\u00f6m",
                                         u"A\u030angstro\u0308m",
                                         u"\u1e08",
                                         u"data"};
  std::mt19937 rng(7);
  std::vector<uint16_t> t;
  // The loop can pass units by at most the longest word, 10 units, plus a space, so 16 spare units
  // avoid a reallocation.
  t.reserve(units + 16);
  while (t.size() < units) {
    const std::u16string& w = words[rng() % (sizeof words / sizeof words[0])];
    t.insert(t.end(), w.begin(), w.end());
    t.push_back(' ');
  }
  // Cuts to the exact length, possibly between a letter and its mark. The 0 added next is needed
  // because the normalizer is given no length: 1024 units make 1025 elements.
  t.resize(units);
  t.push_back(0);
  return t;
}

void BM_NormalizeText(benchmark::State& state) {
  unicode_db* db = database();
  if (!db) return state.SkipWithError("no Unicode data");
  std::vector<uint16_t> text = text_of(static_cast<size_t>(state.range(0)));
  // One output string serves all iterations, sized from the input with its terminator.
  d_ustring* out = new_d_ustring(static_cast<uint32_t>(text.size()));
  for (auto _ : state) {
    normalize_unicode_db(out, text.data(), db);
    benchmark::DoNotOptimize(out->buf);
  }
  // Two bytes per 16-bit unit, without the terminator: 1024 units count as 2048 bytes per
  // iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
  free_d_ustring(out);
}
BENCHMARK(BM_NormalizeText)
    ->Arg(1 << 10)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

void BM_CompareWords(benchmark::State& state) {
  unicode_db* db = database();
  if (!db) return state.SkipWithError("no Unicode data");
  // Canonically equal spellings of one word that differ from the fourth unit on: 0xE9 against 'e'
  // followed by 0x301.
  const uint16_t a[] = {'c', 'a', 'f', 0xE9, 0}, b[] = {'c', 'a', 'f', 'e', 0x301, 0};
  for (auto _ : state) benchmark::DoNotOptimize(compare_unicode_db(a, b, db));
}
BENCHMARK(BM_CompareWords);

void BM_BuildFromText(benchmark::State& state) {
  // Freeing is part of the timed work, so one iteration is a full load and release.
  for (auto _ : state) {
    unicode_db* db = load_from_txt_unicode_db(kData);
    benchmark::DoNotOptimize(db);
    free_unicode_db(db, 0);
  }
}
BENCHMARK(BM_BuildFromText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
