// The weighted word tagger: tag_sentence_wtagger over 10,000 sentences
// (composition with the transducer and best paths), with a 40-word
// dictionary of ambiguous codes and a transducer of tag bigrams.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/mrph_dic_fixture.h"

namespace {

struct bench_tagger {
  wtagger* tagger = nullptr;
  std::vector<std::string> words;
};

bench_tagger make_bench_tagger() {
  using vizev_testing::code_desc;
  const char* tags[] = {"Det", "N", "V", "Adj", "Adv", "P"};
  std::vector<code_desc> codes = {{{{{"N", 1}, {"V", 1}}, {{"@W", 2}}, {}}, {}}};
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b)
      codes.push_back({{{{tags[a], 1}, {tags[b], 1}}, {{"@C0", 2}}, {}}, {"0"}});
  mrph_dic* m = vizev_testing::make_mrph_dic(codes);
  m->int_alphabet = init_alph_o_from_type(ALPH_TAG_INT);
  ++m->int_alphabet->refcount;
  bench_tagger out;
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (uint32_t i = 0; i < 40; ++i) {
    out.words.push_back("w" + std::to_string(i));
    entries.emplace_back(out.words.back(), 1 + i % 15);
  }
  FSOBJECT* words = vizev_testing::code_words_fso(entries);
  wdic* d = new_wdic(words, m, new_from_charset_tokenizer_o("[a-z0-9]"), nullptr);
  // Tag bigrams: state t is "last tag t"; words and lemmas read anywhere.
  alph_o* a = m->alphabet;
  alph_o* bands[2] = {a, init_alph_o_from_type(ALPH_TAG_INT)};
  FSOBJECT* t = new_fso_of_alphabets(2, bands, 1);
  for (int s = 0; s <= 6; ++s) FSO_addState(t);
  std::mt19937 rng(7);
  for (uint32_t s = 0; s <= 6; ++s) {
    FSO_setStateType(t, s, 5);
    uint32_t sep[2] = {m->word_separator, 0};
    FSO_addTrans(t, s, sep, s);
    for (const std::string& w : out.words) {
      uint32_t l[2] = {find_or_add_alph_o(a, w.c_str()), 0};
      FSO_addTrans(t, s, l, s);
    }
    for (uint32_t k = 0; k < 6; ++k) {
      uint32_t l[2] = {find_or_add_alph_o(a, tags[k]), static_cast<uint32_t>(rng() % 20)};
      FSO_addTrans(t, s, l, k + 1);
    }
  }
  out.tagger = new_wtagger(d, t);
  return out;
}

void BM_tag_sentence_wtagger(benchmark::State& state) {
  bench_tagger b = make_bench_tagger();
  wtagger_context* c = new_wtagger_context();
  std::mt19937 rng(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i) {
    std::string s;
    for (int n = 5 + static_cast<int>(rng() % 20); n > 0; --n) s += b.words[rng() % 40] + " ";
    texts.push_back(s);
  }
  sentence* s = new_sentence();
  sentence_tags* tags = new_sentence_tags();
  tokenizer_o* tk = tokenizer_wtagger(b.tagger);
  std::vector<sentence*> tokenized;
  for (const std::string& t : texts) {
    sentence* x = new_sentence();
    tokenize_sentence(x, t.c_str(), tk);
    tokenized.push_back(x);
  }
  for (auto _ : state)
    for (sentence* x : tokenized) tag_sentence_wtagger(x, tags, b.tagger, c);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tokenized.size()));
  for (sentence* x : tokenized) free_sentence(x, tk, 0);
  free_sentence(s, tk, 0);
  free_sentence_tags(tags, 0);
  free_wtagger_context(c, 0);
  free_wtagger(b.tagger, 0);
}
BENCHMARK(BM_tag_sentence_wtagger)->Unit(benchmark::kMillisecond);

}  // namespace
