// Category rule tooling: the rule validator over generated rules (rules/s),
// the cached state ordering and the feature arcs over the dictionary
// lattices of 10,000 sentences of en-large.csv (sentences/s), and compiling a
// category block file of WordNet's lexicographer categories. VIZEV_CORPUS_DIR
// names the folder of en-large.csv (default: the shared benchmark folder);
// without it the text is generated.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_text.h"
#include "mvdt/int_stack.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/d_int.h"
#include "mvstd/object_table.h"
#include "mvtag/wtagger.h"
#include "mvtcat/cattool/category_blocks.h"
#include "mvtcat/cattool/mcat_rule_validator.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtcat/tests/catmatch_corpus.h"
#include "mvtcat/tests/catrules_wordnet.h"
#include "mvtcat/tests/cattool_fixture.h"
#include "mvtcat/tests/cattool_random_rules.h"
#include "mvtcat/tests/cattool_tagger.h"
#include "mvtkzo/sentence.h"

namespace {

// Times four pieces of category tooling: checking random rules, ordering lattice states, adding
// feature arcs, and compiling a block file to rules. The two lattice benchmarks each construct
// their own lattices object, which tokenizes the sample sentences once and keeps sentence i and
// lattice i at the same index. Ordering yields the levels and order that the feature arc step
// takes as input, so it has to run first on each fresh lattice. The compile benchmark works
// through files: it writes the package, context, thesaurus and blocks, then compares the number of
// rule lines with the number of categories.
std::vector<std::string> sentences(size_t limit) {
  const char* dir = std::getenv("VIZEV_CORPUS_DIR");
  std::vector<std::string> t = catmatch_corpus::csv_texts(
      std::string(dir != nullptr ? dir : "/work/shared/bench/corpora") + "/en-large.csv", limit);
  // Generated text steps in only when the corpus gave nothing at all; a corpus with fewer than
  // limit texts is returned as it is.
  if (t.empty()) {
    const std::string text = bench_text::licence_text();
    // Stepping modulo size - 150 keeps at + 150 inside the text, so each piece is a full 150
    // bytes. For a text of 1000 bytes the starts run 0, 150, up to 750, and then 900 % 850 = 50.
    // The text must be longer than 150 bytes.
    for (size_t at = 0; t.size() < limit; at = (at + 150) % (text.size() - 150))
      t.push_back(text.substr(at, 150));
  }
  return t;
}

void BM_ValidatorRules(benchmark::State& state) {
  // The fixed seed starts every run from the same random sequence, which keeps timings comparable
  // between runs.
  std::mt19937 rng(7);
  std::vector<std::string> rules;
  for (int i = 0; i < 10000; i++) rules.push_back(cattool_test::random_rule(&rng, 4));
  mcat_rule_validator* v = new_full_mcat_rule_validator();
  mcat_rule_validator_context* c = new_mcat_rule_validator_context();
  int64_t valid = 0;
  for (auto _ : state)
    for (const std::string& r : rules) valid += check_rule_mcat_rule_validator(v, c, r.c_str());
  benchmark::DoNotOptimize(valid);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rules.size()));
  free_mcat_rule_validator_context(c);
  free_mcat_rule_validator(v);
}
BENCHMARK(BM_ValidatorRules)->Unit(benchmark::kMillisecond);

// Dictionary lattices of 10,000 sentences, built once by the test tagger's
// dictionary (a few ambiguous words give them branches).
struct lattices {
  cattool_test::tagger_own t = cattool_test::make_tagger(
      {{"the", "Det"}, {"a", "Det"}, {"of", "Conj"}, {"is", "V"}, {"and", "Conj"}}, {});
  std::vector<sentence*> parsed;
  std::vector<FSOBJECT*> built;
  lattices() {
    wdic* d = t->wdic;
    for (const char* f : {"#w", "#cap", "#alpha"}) find_or_add_alph_o(d->mrph_dic->alphabet, f);
    for (const std::string& text : sentences(10000)) {
      sentence* s = new_sentence();
      tokenize_sentence(s, text.c_str(), d->tokenizer);
      parsed.push_back(s);
      // A null placeholder keeps built as long as parsed, so that rebuild can pair them by index;
      // the first rebuild hands these nulls to free_fso.
      built.push_back(nullptr);
    }
    rebuild();
  }
  // Replaces each lattice with a new one looked up from the same tokenized sentence. Pointers
  // taken from built before the call are dangling afterwards, so callers must read built again.
  void rebuild() {
    for (size_t i = 0; i < parsed.size(); i++) {
      free_fso(built[i]);
      built[i] = new_fso_wdic(t->wdic, nullptr, nullptr);
      lookup_fso_wdic(built[i], parsed[i], t->wdic, nullptr);
    }
  }
  ~lattices() {
    for (FSOBJECT* f : built) free_fso(f);
    // Freeing a sentence needs the tokenizer it was made with. That still exists here, because
    // members such as t are destroyed after the destructor body.
    for (sentence* s : parsed) free_sentence(s, t->wdic->tokenizer, 0);
  }
};

// order_token_states_cached over every lattice (sentences/s).
void BM_OrderTokenStatesCached(benchmark::State& state) {
  lattices l;
  // The cache and the work buffers are shared by all lattices and all passes, so what the first
  // pass leaves in the cache is there for the later ones.
  object_table* cache = new_object_table();
  d_int* in_degree = new_d_int(64);
  int_stack* stack = new_int_stack(64);
  d_int* levels = new_d_int(64);
  d_int* order = new_d_int(64);
  const uint32_t boundary = l.t->wdic->mrph_dic->word_separator;
  for (auto _ : state)
    for (FSOBJECT* f : l.built)
      order_token_states_cached(levels, order, f, boundary, in_degree, stack, cache);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.built.size()));
  for (d_int* x : {in_degree, levels, order}) free_d_int(x);
  free_int_stack(stack);
  free_object_table(cache, 0);
}
BENCHMARK(BM_OrderTokenStatesCached)->Unit(benchmark::kMillisecond);

// add_feature_arcs over every lattice (sentences/s); the lattices are
// rebuilt and ordered outside the timing before each pass.
void BM_AddFeatureArcs(benchmark::State& state) {
  lattices l;
  const uint32_t boundary = l.t->wdic->mrph_dic->word_separator;
  // One pair per lattice, since the untimed step orders all lattices before the timed step reads
  // any of the results.
  std::vector<d_int*> levels, order;
  for (size_t i = 0; i < l.built.size(); i++) {
    levels.push_back(new_d_int(64));
    order.push_back(new_d_int(64));
  }
  for (auto _ : state) {
    // The timed step modifies the lattices, so each pass needs fresh ones, and the levels and
    // order must be computed again to match them. Pausing keeps both out of the figure.
    state.PauseTiming();
    l.rebuild();
    for (size_t i = 0; i < l.built.size(); i++)
      order_token_states(levels[i], order[i], l.built[i], boundary);
    state.ResumeTiming();
    for (size_t i = 0; i < l.built.size(); i++)
      add_feature_arcs(l.built[i], order[i], levels[i], l.parsed[i]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.built.size()));
  for (d_int* x : levels) free_d_int(x);
  for (d_int* x : order) free_d_int(x);
}
BENCHMARK(BM_AddFeatureArcs)->Unit(benchmark::kMillisecond);

// One block per lexicographer file ("Ratio: 10", its words as plain
// terms), compiled with a small language package and an empty thesaurus.
void BM_CompileWordNetBlocks(benchmark::State& state) {
  const auto cats = catrules_wordnet::categories(static_cast<size_t>(state.range(0)));
  if (cats.empty()) {
    state.SkipWithError("WordNet data not installed");
    return;
  }
  catmatch::work_dir dir;
  language_pkg* p = cattool_test::small_package(dir.file("cs"));
  const std::string package = dir.file("en.pkg");
  FILE* f = std::fopen(package.c_str(), "wb");
  // Two 4-byte words in native byte order precede the package body in the file.
  const uint32_t header[2] = {1, LANGUAGE_PKG_TYPE};
  bool package_written =
      f != nullptr && std::fwrite(header, 4, 2, f) == 2 && write_language_pkg(f, p);
  // The close is checked too, because buffered bytes may reach the disk only then and a full disk
  // would show up here.
  if (f != nullptr && std::fclose(f) != 0) package_written = false;
  if (!package_written) {
    state.SkipWithError("cannot write the language package");
    free_language_pkg(p, 0);
    return;
  }
  free_language_pkg(p, 0);
  const std::string context = dir.file("ctx");
  const std::string related = dir.file("thesaurus");
  // Both streams are temporaries that close at the end of their statement, so the files are
  // complete before the compiler opens them; the second statement just creates an empty file.
  std::ofstream(context) << "ENGLISH:Noun,Verb,Adjectives\n";
  std::ofstream(related) << "";
  const std::string blocks = dir.file("blocks");
  size_t words = 0;
  {
    // The enclosing scope closes out before the compile step; otherwise the tail of the blocks
    // could still sit in the stream's buffer. A category with two words takes five lines: name,
    // ratio, the two words and the end mark.
    std::ofstream out(blocks);
    for (const auto& c : cats) {
      out << "Category:" << c.name << "\nRatio: 10\n";
      for (const std::string& w : c.words) out << w << "\n";
      out << "Endcategory\n";
      words += c.words.size();
    }
  }
  const std::string rules = dir.file("rules");
  for (auto _ : state)
    compile_category_file_mcatrules(rules.c_str(), blocks.c_str(), package.c_str(), context.c_str(),
                                    related.c_str(), 1);
  // Checks the file left by the last pass, outside the timing: one rule line is expected per
  // category.
  size_t lines = 0;
  std::ifstream written(rules);
  for (std::string l; std::getline(written, l);) lines++;
  if (lines != cats.size()) state.SkipWithError("not every category became a rule line");
  state.counters["categories"] = static_cast<double>(cats.size());
  state.counters["terms"] = static_cast<double>(words);
}
BENCHMARK(BM_CompileWordNetBlocks)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
