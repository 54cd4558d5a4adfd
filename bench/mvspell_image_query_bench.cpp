// Load time of the English query speller from its memory image (.sqs)
// against building it from its text description and binary files, and a
// check that the mapped query speller corrects exactly like the one read,
// over misspelled one-word and multi-word queries.
//
// The description is MVSPELL_BENCH_QSPELL (default
// VIZEV_RESOURCE_DIR/en.qspell); the image is made from it once in the
// temporary folder, by the buffer writer and by the direct writer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller_stack_image.h"

#ifndef VIZEV_RESOURCE_DIR
#define VIZEV_RESOURCE_DIR "resources"
#endif

namespace {

std::string description_path() {
  const char* e = std::getenv("MVSPELL_BENCH_QSPELL");
  return e != nullptr ? e : VIZEV_RESOURCE_DIR "/en.qspell";
}

std::string image_path(bool direct) {
  return direct ? "/tmp/mvspell_image_query_bench_direct.sqs"
                : "/tmp/mvspell_image_query_bench.sqs";
}

// The corrections of every query, first suggestions and spans.
std::string corrections(const query_speller* qs, const std::vector<std::string>& queries) {
  std::string out;
  query_speller_context* ctx = get_query_speller_context(qs);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* sp = new_query_spelling();
  match_special_dictionaries(ctx, "en", qs);
  std::string s;
  for (const std::string& q : queries) {
    correct_query(sp, q.c_str(), qs, ctx, holder);
    out += q + "|";
    for (uint32_t i = 0; i < nb_corrections_query_spelling(sp); ++i) {
      suggestion_query_spelling(&s, i, 0, sp);
      out += std::to_string(start_query_spelling(i, sp)) + ":" + s + ";";
    }
    out += "\n";
  }
  free_query_spelling(sp, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
  return out;
}

bool prepare(benchmark::State& state) {
  static int ready = 0;  // 1 ok, -1 failed
  if (ready != 0) return ready > 0;
  ready = -1;
  query_speller* qs = load_txt_query_speller(description_path().c_str());
  if (qs == nullptr) {
    state.SkipWithError(("cannot read " + description_path()).c_str());
    return false;
  }
  uint64_t size = 0;
  if (!create_mmapfile_query_speller(qs, image_path(false).c_str(), &size) ||
      !create_mmapfile_direct_query_speller(qs, image_path(true).c_str())) {
    free_query_speller(qs, qs->owner);
    state.SkipWithError("cannot write the image");
    return false;
  }
  std::vector<std::string> queries = {"teh quick brwn fox", "recieve the pakage", "new yrok",
                                      "definately seperate", "wierd occured untill"};
  for (const std::string& w : bench_words::make_words(100, 11)) queries.push_back(w);
  const std::string want = corrections(qs, queries);
  free_query_speller(qs, qs->owner);
  for (bool direct : {false, true}) {
    query_speller* m = load_mmap_query_speller(image_path(direct).c_str());
    const bool same = m != nullptr && corrections(m, queries) == want;
    if (m != nullptr) free_query_speller(m, m->owner);
    if (!same) {
      state.SkipWithError("the mapped query speller corrects differently");
      return false;
    }
  }
  std::fprintf(stderr, "image %s: %llu bytes; %zu queries corrected alike\n",
               image_path(false).c_str(), static_cast<unsigned long long>(size), queries.size());
  ready = 1;
  return true;
}

void BM_ReadQuerySpellerDescription(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) {
    query_speller* qs = load_txt_query_speller(description_path().c_str());
    benchmark::DoNotOptimize(qs);
    free_query_speller(qs, qs->owner);
  }
}
BENCHMARK(BM_ReadQuerySpellerDescription)->Unit(benchmark::kMillisecond);

void BM_MapQuerySpellerImage(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) {
    query_speller* qs = load_mmap_query_speller(image_path(false).c_str());
    benchmark::DoNotOptimize(qs);
    free_query_speller(qs, qs->owner);
  }
}
BENCHMARK(BM_MapQuerySpellerImage)->Unit(benchmark::kMillisecond);

}  // namespace
