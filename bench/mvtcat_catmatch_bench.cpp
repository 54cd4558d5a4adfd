// Category term matching: match_mcat_matcher with 20,000 WordNet terms of
// mixed classes over the texts of en-large.csv (texts/s and MB/s), the build
// of one 100,000-term group, and the wildcard build of 2,000 wildcard terms
// (time and the states of its automata). VIZEV_CORPUS_DIR names the folder
// of en-large.csv (default: the shared benchmark folder); without it the
// text is generated.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_text.h"
#include "mvcl/huf_hash_string.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtcat/tests/catmatch_corpus.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

std::vector<std::string> corpus_texts() {
  const char* dir = std::getenv("VIZEV_CORPUS_DIR");
  std::vector<std::string> t = catmatch_corpus::csv_texts(
      std::string(dir != nullptr ? dir : "/work/shared/bench/corpora") + "/en-large.csv", 200000);
  if (t.empty()) {
    const std::string text = bench_text::licence_text();
    for (size_t at = 0; at < text.size(); at += 200) t.push_back(text.substr(at, 200));
  }
  return t;
}

// Lemmas of every WordNet index, every step-th one, at most limit.
std::vector<std::string> lemmas(size_t step, size_t limit) {
  std::vector<std::string> out;
  for (const char* f : {"index.noun", "index.verb", "index.adj", "index.adv"}) {
    const auto more = catmatch_corpus::wordnet_lemmas(std::string("/usr/share/wordnet/") + f, step,
                                                      0, limit - out.size());
    out.insert(out.end(), more.begin(), more.end());
    if (out.size() >= limit) break;
  }
  return out;
}

std::string term_file(const std::vector<std::string>& terms) {
  d_string* name = new_d_string(64);
  FILE* f = nullptr;
  make_temp_file(name, &f, nullptr);
  for (size_t i = 0; i < terms.size(); ++i) std::fprintf(f, "%s,%zu\n", terms[i].c_str(), i);
  std::fclose(f);
  std::string p = get_d_string(name);
  free_d_string(name);
  return p;
}

struct build_result {
  mcat_matcher* m = nullptr;
  int32_t sets = 0;
};

build_result build(const std::vector<std::string>& terms, tokenizer_o* t) {
  set_verbose_build(0);
  const std::string path = term_file(terms);
  d_int* offsets = new_d_int(100);
  d_int* lists = new_d_int(100);
  int32_t next_id = 0, next_index = 0, fe = 0, fne = 0;
  build_result r;
  r.m = build_mcat_matcher(path.c_str(), &next_id, offsets, &next_index, lists, &fe, &fne, t,
                           nullptr, 0, nullptr);
  r.sets = next_id;
  free_d_int(offsets);
  free_d_int(lists);
  unlink(path.c_str());
  return r;
}

void BM_match_mcat_matcher(benchmark::State& state) {
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  incref_tokenizer_o(t);
  const auto terms = catmatch_corpus::mixed_terms(lemmas(5, 20000));
  build_result b = build(terms, t);
  const std::vector<std::string> texts = corpus_texts();
  d_int* ts = new_d_int(100);
  d_int* cs = new_d_int(100);
  d_string* as = new_d_string(100);
  mcat_matcher_work* w = new_mcat_matcher_work();
  size_t bytes = 0, count = 0, matches = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      int32_t segments = 0, words = 0;
      matches += static_cast<size_t>(match_mcat_matcher(
          ts, cs, as, &segments, text.c_str(), nullptr, 0, 0, 1, b.m, w, nullptr, nullptr, &words));
      bytes += text.size();
      ++count;
    }
  }
  state.counters["terms"] = static_cast<double>(terms.size());
  state.counters["texts/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.counters["matches/text"] = static_cast<double>(matches) / static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  free_mcat_matcher_work(w);
  free_d_string(as);
  free_d_int(cs);
  free_d_int(ts);
  free_mcat_matcher(b.m, 0);
  free_tokenizer_o(t, 0);
}
BENCHMARK(BM_match_mcat_matcher)->Unit(benchmark::kMillisecond)->Iterations(1);

// One group of 100,000 terms: plain, case-kept and truncated by thirds.
void BM_build_group_100k(benchmark::State& state) {
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  incref_tokenizer_o(t);
  std::vector<std::string> terms = lemmas(1, 100000);
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i % 3 == 1) {
      terms[i][0] = static_cast<char>(toupper(static_cast<unsigned char>(terms[i][0])));
      terms[i] += "_C";
    } else if (i % 3 == 2 && terms[i].size() > 4 && terms[i].find(' ') == std::string::npos) {
      terms[i] = terms[i].substr(0, terms[i].size() - 1) + "*";
    }
  }
  for (auto _ : state) {
    build_result b = build(terms, t);
    state.counters["action_sets"] = b.sets;
    free_mcat_matcher(b.m, 0);
  }
  state.counters["terms"] = static_cast<double>(terms.size());
  free_tokenizer_o(t, 0);
}
BENCHMARK(BM_build_group_100k)->Unit(benchmark::kSecond)->Iterations(1);

// 2,000 wildcard terms: the build and the states of its automata.
void BM_wildcard_build_2k(benchmark::State& state) {
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  incref_tokenizer_o(t);
  std::vector<std::string> terms;
  for (std::string w : lemmas(7, 40000)) {
    if (w.find(' ') != std::string::npos || w.size() < 4) continue;
    w[w.size() / 2] = '?';
    terms.push_back(w);
    if (terms.size() == 2000) break;
  }
  for (auto _ : state) {
    build_result b = build(terms, t);
    const fpat* p = b.m != nullptr ? b.m->wildcard_fpat : nullptr;
    state.counters["match_states"] =
        p != nullptr && p->match_fso != nullptr ? p->match_fso->nb_states : 0;
    state.counters["reverse_states"] =
        p != nullptr && p->reverse_fso != nullptr ? p->reverse_fso->nb_states : 0;
    state.counters["action_sets"] = b.sets;
    free_mcat_matcher(b.m, 0);
  }
  state.counters["terms"] = static_cast<double>(terms.size());
  free_tokenizer_o(t, 0);
}
BENCHMARK(BM_wildcard_build_2k)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
