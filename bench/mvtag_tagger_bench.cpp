// Part-of-speech tagging: 5 MB of English-like text tagged sentence by
// sentence through one tagged document (bytes per second), and the number
// of heap allocations per sentence once the run state has warmed up. The
// second run adds lexical rules and hands over texts of 50 sentences that
// the tagger's sentence splitter cuts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"

namespace {
std::atomic<uint64_t> g_allocs{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The replacement pair allocates with malloc, so free is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

const char* const kTags[] = {"NN", "VB", "JJ", "DT", "IN", "RB", "NNS", "VBD"};

htagger* build_tagger(const std::vector<std::string>& words) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/mvtag_XXXXXX";
  char* path = name.data();
  const int fd = mkstemp(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  for (size_t i = 0; i < words.size(); ++i)
    std::fprintf(f, "%s,0:%s,1:%s\n", words[i].c_str(), kTags[i % 8], kTags[(i + 3) % 8]);
  std::fclose(f);
  hntagger_build_config config;
  config.dic = path;
  hntagger_dic* dic = build_hntagger_build(config);
  unlink(path);
  if (dic == nullptr) return nullptr;
  const char tk_config[] = "ALPHABETIC=[a-zA-Z]\nSEPERATOR=[.,;:!?'()]\nDIGIT=[0-9]\n";
  FILE* c = fmemopen(const_cast<char*>(tk_config), sizeof(tk_config) - 1, "r");
  gram_tokenizer* g = read_text_gram_tokenizer(c);
  std::fclose(c);
  hntagger* rules = new_hntagger();
  rules->dic = dic;
  ++dic->refcount;
  tokenizer_o* tk = wrap_gram_tokenizer(g);
  set_tokenizer_hntagger(rules, tk);
  return new_htagger_of_hntagger(rules);
}

// Sentences of known words, capitalised unknown words, numbers and
// punctuation, about 5 MB in all.
std::vector<std::string> make_sentences(const std::vector<std::string>& words, size_t bytes) {
  std::mt19937 rng(7);
  std::vector<std::string> out;
  size_t total = 0;
  while (total < bytes) {
    std::string s;
    const int n = 8 + static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      const auto r = static_cast<uint32_t>(rng() % 20);
      if (r == 0)
        s += "Zorbal";
      else if (r == 1)
        s += std::to_string(rng() % 10000);
      else if (r == 2)
        s += ',';
      else
        s += words[rng() % words.size()];
    }
    s += " .";
    total += s.size();
    out.push_back(std::move(s));
  }
  return out;
}

// Lexical rules over pairs of dictionary words, and a sentence splitter.
bool add_rules_and_splitter(htagger* t, const std::vector<std::string>& words) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/mvtag_XXXXXX";
  char* path = name.data();
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "w");
  for (size_t i = 0; i + 1 < 2000; i += 2)
    std::fprintf(f, "%s/%s,%s/%s:%s\n", words[i].c_str(), words[i + 1].c_str(), kTags[i % 8],
                 kTags[(i + 5) % 8], i % 10 == 0 ? "-" : "10");
  std::fclose(f);
  t->rules->lexical = build_hntagger_lexical(path, t->rules, nullptr);
  unlink(path);
  if (t->rules->lexical == nullptr) return false;
  ++t->rules->lexical->refcount;
  t->rules->sentence_tokenizer = new_tokenizer_from_fpat(new_fpat_from_string(". "));
  ++t->rules->sentence_tokenizer->refcount;
  return true;
}

void BM_tag_text(benchmark::State& state) {
  const auto words = bench_words::distinct_words(20000);
  htagger* t = build_tagger(words);
  if (t == nullptr || (state.range(0) == 1 && !add_rules_and_splitter(t, words))) {
    state.SkipWithError("no tagger");
    return;
  }
  auto sentences = make_sentences(words, 5u << 20);
  size_t per_text = 1;
  if (state.range(0) == 1) {
    // Texts of 50 sentences each; the counter stays per sentence.
    per_text = 50;
    std::vector<std::string> texts;
    for (size_t i = 0; i < sentences.size(); i += per_text) {
      std::string text;
      for (size_t k = i; k < i + per_text && k < sentences.size(); ++k) text += sentences[k] + " ";
      texts.push_back(std::move(text));
    }
    sentences.swap(texts);
  }
  htagger_context* c = new_htagger_context();
  tagdoc* d = tagdoc_new(t);
  for (const auto& s : sentences) tagdoc_tag_text(d, s.c_str(), nullptr, t, c, nullptr, nullptr);
  size_t bytes = 0;
  uint64_t allocs = 0, count = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocs.load();
    for (const auto& s : sentences) {
      benchmark::DoNotOptimize(tagdoc_tag_text(d, s.c_str(), nullptr, t, c, nullptr, nullptr));
      bytes += s.size();
    }
    allocs += g_allocs.load() - before;
    count += sentences.size() * per_text;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["allocs_per_sentence"] =
      count ? static_cast<double>(allocs) / static_cast<double>(count) : 0;
  tagdoc_release(d, 0);
  free_htagger_context(c, 0);
  free_htagger(t, 0);
}
BENCHMARK(BM_tag_text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
