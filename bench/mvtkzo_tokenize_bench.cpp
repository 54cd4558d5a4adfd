// Tokenizing English text with the character-set and grammar tokenizers:
// tokens per second and engine allocations per MB once warmed up (expected
// 0: a walk reuses its token record). The text is the licence texts of
// /usr/share/common-licenses repeated to the size asked (default 100 MB),
// or generated words when that folder is missing. Two forms: one walk over
// the whole text, and one sentence per line (tokenize_sentence), as the
// document front does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvstd/mem.h"
#include "mvtkzo/case.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Counts the engine's calls to allocate and reallocate, not its frees. Both walk functions follow
// the same order: build the text, warm up untimed, zero this counter, install the two hooks below,
// run the timed loop, then restore the default functions. The benchmark's own strings and vectors
// do not pass through the hooks.
std::atomic<uint64_t> g_allocations{0};
void* counting_alloc(uint64_t n) {
  ++g_allocations;
  // malloc(0) may return null, which would look like a failure; asking for one byte avoids that.
  return std::malloc(n ? n : 1);
}
void* counting_realloc(void* p, uint64_t n) {
  ++g_allocations;
  // A realloc to size 0 may free the block and return null, so one byte is requested instead.
  return std::realloc(p, n ? n : 1);
}

// Keeps one text, for the last size asked. Another size rebuilds it in place, so references
// returned earlier then show the new text.
const std::string& english_text(size_t megabytes) {
  static std::string text;
  static size_t made = 0;
  if (made == megabytes) return text;
  std::string base;
  std::error_code ec;
  // With the error code, a missing folder gives an empty range instead of an exception, and base
  // stays empty for the fallback below.
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      base.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  if (base.empty()) {  // generated words and punctuation
    std::mt19937 rng(3);
    const char* punct[] = {" ", " ", " ", ", ", ". ", "\n"};
    // Makes at least 1 MiB of words of 2 to 9 letters. The fixed seed gives the same text on each
    // run.
    while (base.size() < (1u << 20)) {
      for (int n = 2 + rng() % 8; n > 0; --n) base += static_cast<char>('a' + rng() % 26);
      base += punct[rng() % 6];
    }
  }
  // The tokenizers get c_str() without a length, so a NUL inside a file would end the walk early.
  for (char& c : base)
    if (c == '\0') c = ' ';
  text.clear();
  text.reserve(megabytes << 20);
  while (text.size() < (megabytes << 20)) text += base;
  // The last copy usually overshoots. The cut gives the exact size, 104857600 bytes for 100, and
  // may fall inside a word.
  text.resize(megabytes << 20);
  made = megabytes;
  return text;
}

// Lines of the text (views into it, NUL-terminated copies kept together).
struct lines {
  std::vector<std::string> items;
  // Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b". A last
  // line without a newline is taken up to the end of the text.
  explicit lines(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find('\n', i);
      if (j == std::string::npos) j = text.size();
      items.emplace_back(text, i, j - i);
      i = j + 1;
    }
  }
};

tokenizer_o* charset_tokenizer() { return new_from_charset_tokenizer_o("[A-Za-z0-9]"); }

tokenizer_o* grammar_tokenizer() {
  gram_tokenizer* g = alloc_gram_tokenizer();
  parse_charset_description(g->alphabetic, "[a-zA-Z]");
  parse_charset_description(g->separator, "[.,;:!?'()]");
  parse_charset_description(g->digit, "[0-9]");
  g->language = 2;
  AT_L13* a = init_at_l13(64);
  // The abbreviation paths below start from state 0, so a state has to exist first.
  add_state_atl13(a);
  for (const char* w : {"Mr.", "Mrs.", "Dr.", "e.g.", "i.e.", "etc.", "Inc.", "No."})
    add_path_tree_atl13(a, 0, w, 1);
  g->abbreviations = at_l13_fso_wrap(a);
  // The tokenizer's pointer counts as a holder, so a reference is taken for it; the same is done
  // for cases.
  ++g->abbreviations->refcount;
  std::string cases = "CASE_STANDARD\n";
  // Adds one line per letter pair, "Aa" to "Zz"; in ASCII a small letter is its capital plus 32.
  for (char c = 'A'; c <= 'Z'; ++c) cases += std::string{c, static_cast<char>(c + 32), '\n'};
  FILE* f = tmpfile();
  fputs(cases.c_str(), f);
  // The reader takes a FILE*, so the table passes through a temporary file. Without the rewind,
  // reading would start at the end of what was just written.
  rewind(f);
  g->cases = read_text_case_semantic(f);
  fclose(f);
  ++g->cases->refcount;
  return wrap_gram_tokenizer(g);
}

// Takes over t and frees it at the end, so callers can pass a new tokenizer directly.
void walk_whole_text(benchmark::State& state, tokenizer_o* t) {
  const std::string& text = english_text(static_cast<size_t>(state.range(0)));
  token* k = t->new_token(t);
  uint64_t tokens = 0;
  // Warm-up: the token text grows to the longest token once.
  for (int found = t->first_token(t, k, text.c_str()); found;
       found = t->next_token(t, k, text.c_str()))
    ++tokens;
  // Zeroed after the warm-up, so growth of the token record in the first pass is not counted.
  g_allocations = 0;
  set_mem_functions(counting_alloc, counting_realloc, std::free);
  uint64_t walked = 0;
  for (auto _ : state) {
    for (int found = t->first_token(t, k, text.c_str()); found;
         found = t->next_token(t, k, text.c_str()))
      ++walked;
  }
  // The defaults come back before the token and tokenizer are freed, and before another benchmark
  // warms up.
  reset_mem_functions();
  double mb =
      static_cast<double>(text.size()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(walked), benchmark::Counter::kIsRate);
  // Uses the count of the single warm-up pass, so it is not divided by iterations; tokens/s uses
  // walked, which sums all timed passes.
  state.counters["tokens/MB"] =
      static_cast<double>(tokens) / (static_cast<double>(text.size()) / (1 << 20));
  state.counters["allocs/MB"] = static_cast<double>(g_allocations.load()) / mb;
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
  // The token is freed through t, so t must go last.
  t->free_token(t, k, 0);
  free_tokenizer_o(t, 0);
}

void walk_sentences(benchmark::State& state, tokenizer_o* t) {
  const std::string& text = english_text(static_cast<size_t>(state.range(0)));
  static lines* split = nullptr;
  static size_t split_size = 0;
  // The split is kept between benchmarks. Size is enough as a key, because english_text gives the
  // same content for the same size.
  if (split == nullptr || split_size != text.size()) {
    delete split;
    split = new lines(text);
    split_size = text.size();
  }
  sentence* s = new_sentence();
  for (const std::string& line : split->items) tokenize_sentence(s, line.c_str(), t);  // warm-up
  g_allocations = 0;
  set_mem_functions(counting_alloc, counting_realloc, std::free);
  uint64_t tokens = 0;
  for (auto _ : state)
    for (const std::string& line : split->items) tokens += tokenize_sentence(s, line.c_str(), t);
  reset_mem_functions();
  // The size is that of the whole text, so it includes the newlines dropped by the split.
  double mb =
      static_cast<double>(text.size()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.counters["allocs/MB"] = static_cast<double>(g_allocations.load()) / mb;
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
  free_sentence(s, t, 0);
  free_tokenizer_o(t, 0);
}

void BM_Charset_Walk(benchmark::State& state) { walk_whole_text(state, charset_tokenizer()); }
void BM_Gram_Walk(benchmark::State& state) { walk_whole_text(state, grammar_tokenizer()); }
void BM_Charset_Sentences(benchmark::State& state) { walk_sentences(state, charset_tokenizer()); }
void BM_Gram_Sentences(benchmark::State& state) { walk_sentences(state, grammar_tokenizer()); }

// Two fixed iterations of 100 MB each, besides the untimed warm-up pass.
BENCHMARK(BM_Charset_Walk)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Gram_Walk)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Charset_Sentences)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Gram_Sentences)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
