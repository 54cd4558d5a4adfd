// Full-text index structures: term dictionary lookups with and without
// adding over about 3 million tokens, reverse-readable code decoding, and
// concordance units encoded and decoded.
//
// Tokens come from the CSV named by VIZEV_BENCH_CORPUS (id,text; the
// benchmark corpus en-large.csv), split at bytes that are not letters or
// digits and repeated up to 3 M tokens; without it, from the licence texts
// (bench_text.h).
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_text.h"
#include "mvix/vix/rvarint.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_ccd.h"
#include "mvzp/hf_ascii.h"

namespace {

// Target length of the token list. tokens() repeats the text until the list holds exactly this
// many, so one pass of either term benchmark makes 3,000,000 lookups whatever the size of the
// corpus.
constexpr size_t kTokens = 3000000;

// The text is built on the first call and kept for the whole run. Later calls return the same
// string, so references into it stay valid.
const std::string& source_text() {
  static const std::string text = [] {
    std::string t;
    if (const char* corpus = std::getenv("VIZEV_BENCH_CORPUS")) {
      std::ifstream in(corpus, std::ios::binary);
      std::string line;
      // The first line of the CSV holds the column names and is dropped.
      std::getline(in, line);
      while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        // Splits at the first comma only, so "7,red, blue" adds "red, blue". The newline keeps the
        // last word of one row apart from the first word of the next, and gives ccd_fixture its
        // line ends.
        if (comma != std::string::npos) t += line.substr(comma + 1) + "\n";
      }
    }
    // Covers an unset variable, a file that cannot be opened and a file without a usable row.
    if (t.empty()) t = bench_text::licence_text();
    return t;
  }();
  return text;
}

const std::vector<std::string>& tokens() {
  static const std::vector<std::string> toks = [] {
    std::vector<std::string> out;
    const std::string& t = source_text();
    while (out.size() < kTokens) {
      std::string w;
      for (char c : t) {
        // The cast is needed because isalnum is undefined for negative values. Bytes with the high
        // bit set are kept, so a multi-byte UTF-8 character stays within one token.
        if (std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80)) {
          w += c;
        } else if (!w.empty()) {
          out.push_back(w);
          w.clear();
          // Leaves only the loop over the bytes; the outer condition then fails and ends the
          // repetition at exactly kTokens.
          if (out.size() == kTokens) break;
        }
      }
    }
    return out;
  }();
  return toks;
}

void BM_lookup_vix_alph_add(benchmark::State& state) {
  const auto& toks = tokens();
  std::string work;
  for (auto _ : state) {
    // Each iteration starts from an empty dictionary, so the time covers the first insertion of
    // every term as well as the repeats. Creating and releasing the dictionary are timed too.
    vix_alph* d = new_vix_alph();
    for (const auto& w : toks) {
      // The lookup works on a scratch copy, which leaves the shared token list unchanged whatever
      // the call does with its buffer. The find benchmark copies in the same way, so the cost is
      // equal on both sides.
      work = w;
      benchmark::DoNotOptimize(lookup_vix_alph(d, work.data(), 1, 1, 1, nullptr));
    }
    // Must be read before the release. Each iteration adds the same tokens, so overwriting the
    // counter does not change it.
    state.counters["terms"] = d->nb_terms;
    release_vix_alph(d, 0);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(toks.size()));
}
BENCHMARK(BM_lookup_vix_alph_add)->Unit(benchmark::kMillisecond);

// Fills the dictionary before the timed loop, then looks up the same tokens, so each word searched
// for has been added before.
void BM_lookup_vix_alph_find(benchmark::State& state) {
  const auto& toks = tokens();
  vix_alph* d = new_vix_alph();
  std::string work;
  for (const auto& w : toks) {
    work = w;
    lookup_vix_alph(d, work.data(), 1, 1, 1, nullptr);
  }
  // Freezing comes after the last insertion and before timing; argument 0 leaves the dictionary as
  // the insertions left it.
  if (state.range(0)) make_static_vix_alph(d);
  for (auto _ : state) {
    for (const auto& w : toks) {
      work = w;
      benchmark::DoNotOptimize(lookup_vix_alph(d, work.data(), 0, 1, 0, nullptr));
    }
  }
  release_vix_alph(d, 0);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(toks.size()));
}
// 0: growing hash, 1: frozen (static hash)
BENCHMARK(BM_lookup_vix_alph_find)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_decode_rvarint64(benchmark::State& state) {
  // A fixed seed gives the same values, and so the same mix of code lengths, in each run.
  std::mt19937_64 rng(7);
  std::vector<uint8_t> buf;
  const size_t n = 1000000;
  uint8_t code[9];
  for (size_t i = 0; i < n; ++i) {
    // Mostly small gaps, as in postings.
    const uint64_t v = rng() % 8 == 0 ? rng() >> (rng() % 64) : rng() % 128;
    const int len = encode_rvarint64(code, v);
    // Codes are packed end to end with no separator or offset table; the decoder finds the
    // boundaries from the codes themselves.
    buf.insert(buf.end(), code, code + len);
  }
  for (auto _ : state) {
    const uint8_t* end = buf.data() + buf.size();
    uint64_t sum = 0, v = 0;
    while (end > buf.data()) {
      // Decoding runs from the end of the buffer to its start: the call gets the position just
      // past a code and returns that code's length. With codes of 1 and 2 bytes, end moves from 3
      // to 1 to 0. Values come out in reverse order, which does not matter for the sum.
      end -= decode_rvarint64(&v, end);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_decode_rvarint64)->Unit(benchmark::kMillisecond);

// Lines of the text as vdoc texts, with the index's code.
struct ccd_fixture {
  std::vector<std::string> texts;
  HF_ASCII* code = nullptr;
  size_t bytes = 0;
  ccd_fixture() {
    const std::string& t = source_text();
    // Counts start at 1 so that each of the 256 byte values has a nonzero frequency, even if the
    // counted line lacks it.
    std::vector<uint32_t> counts(256, 1);
    size_t pos = 0;
    // The 8 MiB limit is tested before a line is added, so the total can pass it by part of one
    // line.
    while (pos < t.size() && bytes < (size_t{8} << 20)) {
      size_t nl = t.find('\n', pos);
      if (nl == std::string::npos) nl = t.size();
      std::string line = t.substr(pos, nl - pos);
      // The texts are handed over as C strings, where a zero byte would end the text early. A
      // blank keeps the length equal to what bytes counts.
      for (char& c : line)
        if (c == '\0') c = ' ';
      pos = nl + 1;
      if (line.empty()) continue;
      // Only the first non-empty line feeds the counts, because texts is still empty just then.
      // All later lines are encoded with frequencies taken from that one line.
      if (texts.empty())
        for (unsigned char c : line) ++counts[c];
      bytes += line.size();
      texts.push_back(std::move(line));
    }
    code = build_hf_ascii(counts.data());
  }
  ~ccd_fixture() { free_hf_ascii(code); }
};

// Both unit benchmarks share this fixture, and so the same texts and the same code. It is built on
// first use and its code is freed at program exit.
ccd_fixture& ccd() {
  static ccd_fixture f;
  return f;
}

void BM_encode_ccd_unit(benchmark::State& state) {
  auto& f = ccd();
  std::string unit;
  for (auto _ : state)
    for (const auto& t : f.texts)
      benchmark::DoNotOptimize(encode_ccd_unit(unit, t.c_str(), f.code));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes));
}
BENCHMARK(BM_encode_ccd_unit)->Unit(benchmark::kMillisecond);

void BM_decode_ccd_unit(benchmark::State& state) {
  auto& f = ccd();
  // Units are encoded before timing starts, with the same code that decodes them below.
  std::vector<std::string> units(f.texts.size());
  for (size_t i = 0; i < f.texts.size(); ++i) encode_ccd_unit(units[i], f.texts[i].c_str(), f.code);
  std::string text;
  for (auto _ : state)
    for (const auto& u : units)
      benchmark::DoNotOptimize(
          decode_ccd_unit(text, reinterpret_cast<const uint8_t*>(u.data()), u.size(), f.code));
  // Counts bytes of plain text rather than of encoded units, so the figure compares directly with
  // the encoding benchmark.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes));
}
BENCHMARK(BM_decode_ccd_unit)->Unit(benchmark::kMillisecond);

}  // namespace
