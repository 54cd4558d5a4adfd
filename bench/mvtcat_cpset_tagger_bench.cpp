// Tagger concept sets: 100,000 words of English (the licence texts), in
// pieces of 20 words, tagged by the English tagger and matched by a set of
// noun-phrase rules over the tagger's tags (:A adjective, :N noun, :PN
// proper noun, :D determiner): words per second and spans kept.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_text.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_lexical.h"
#include "mvtag/tagdoc.h"
#include "mvtcat/cpset/tagger_concepts.h"

namespace {

constexpr uint32_t kWords = 100000;
constexpr uint32_t kPiece = 20;

std::vector<std::string> pieces() {
  std::istringstream in(bench_text::licence_text());
  std::vector<std::string> out;
  std::string word, piece;
  uint32_t words = 0;
  while (words < kWords) {
    if (!(in >> word)) {
      in.clear();
      in.seekg(0);
      continue;
    }
    piece += word + " ";
    if (++words % kPiece == 0) {
      out.push_back(piece);
      piece.clear();
    }
  }
  return out;
}

void BM_TaggerConceptSet100000Words(benchmark::State& state) {
  // The English tagger file holds the rule-based tagger in its htagger
  // record.
  htagger* file = load_htagger(VIZEV_RESOURCE_DIR "/en.utf8.std.htagger");
  hntagger* tagger = file != nullptr ? file->rules : nullptr;
  if (tagger == nullptr) {
    free_htagger(file, 0);
    state.SkipWithError("the English tagger is not built");
    return;
  }
  const std::string rules_path =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
      "/mvtcat_cpset_tagger_bench_rules.txt";
  if (FILE* f = std::fopen(rules_path.c_str(), "w")) {
    std::fputs(":A/:N,1\n:A/:A/:N,2\n:N/:N,3\n:PN/:PN,4\n:D/:A/:N,5\n:D/:N,6\n", f);
    std::fclose(f);
  }
  hntagger_concept* rules = build_hntagger_concept(rules_path.c_str(), tagger);
  std::remove(rules_path.c_str());
  if (rules == nullptr) {
    free_htagger(file, 0);
    state.SkipWithError("the concept rules could not be built");
    return;
  }
  tagger->concepts = rules;
  const std::vector<std::string> texts = pieces();
  tagger_state* s = new_tagger_state(tagger);
  tagging_context* c = new_tagging_context();
  uint64_t spans = 0;
  for (auto _ : state) {
    spans = 0;
    for (const std::string& t : texts)
      spans += tag_and_match_concepts_htagger(s, t.c_str(), tagger, c, nullptr, nullptr);
    benchmark::DoNotOptimize(spans);
  }
  state.counters["spans"] = static_cast<double>(spans);
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(kWords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  free_tagging_context(c, 0);
  free_tagger_state(s, 0);
  free_htagger(file, 0);
}
BENCHMARK(BM_TaggerConceptSet100000Words)->Unit(benchmark::kMillisecond);

}  // namespace
