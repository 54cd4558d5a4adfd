// Pattern matching over English text: a 10,000-entry dictionary matcher
// (words of the text, from new_fpat_from_strings) and a sentence matcher
// (". ", "! ", "? " and line ends, built from a pattern list), over the
// licence texts of /usr/share/common-licenses repeated to the size asked
// (default 100 MB; generated words when the folder is missing). The text is
// matched in 64 KB pieces with reused arrays, match type 1, as the sentence
// walk does. Counters: MB/s and engine allocations per call (matching makes no C++
// allocation for matchers without anchors).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_text.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvltk/fpat.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Allocations are counted only while this is set, which run() does just around the timed loop.
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

void* counting_alloc(uint64_t n) {
  if (g_counting) ++g_allocations;
  // malloc(0) may return null, which a caller could take for lack of memory, so an empty request
  // asks for one byte.
  return std::malloc(n ? n : 1);
}
void* counting_realloc(void* p, uint64_t n) {
  if (g_counting) ++g_allocations;
  // A size of 0 could free the block and return null; one byte keeps it valid. Each call counts as
  // one allocation, even if the block grows in place.
  return std::realloc(p, n ? n : 1);
}

}  // namespace

namespace {

const std::string& english_text(size_t megabytes) {
  static std::string text;
  static size_t made = 0;
  // Only the last size is kept. The dictionaries ask for 1 MB and pieces() for the benchmark size,
  // so the text is rebuilt in between and a reference from an earlier call then shows other
  // content.
  if (made == megabytes) return text;
  const std::string base = bench_text::licence_text();
  text.clear();
  while (text.size() < (megabytes << 20)) text += base;
  text.resize(megabytes << 20);
  made = megabytes;
  return text;
}

// NUL-terminated 64 KB pieces of the text.
const std::vector<std::string>& pieces(size_t megabytes) {
  static std::vector<std::string> out;
  static size_t made = 0;
  if (made == megabytes) return out;
  const std::string& text = english_text(megabytes);
  out.clear();
  // Each piece is a copy, so it stays valid when english_text() is rebuilt. The cut falls at every
  // 65,536 bytes, even inside a word, and a match across it is not found; 100 MB gives 1,600
  // pieces.
  for (size_t i = 0; i < text.size(); i += 65536) out.emplace_back(text, i, 65536);
  made = megabytes;
  return out;
}

fpat* dictionary_matcher(size_t entries) {
  const std::string& text = english_text(1);
  std::set<std::string> words;
  std::string w;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w.push_back(c);
    } else if (!w.empty()) {
      // Words of one or two letters are left out; the generated ones below have 3 to 9.
      if (w.size() > 2) words.insert(w);
      w.clear();
    }
  }
  // Fill up to the count with generated words.
  std::mt19937 rng(7);
  while (words.size() < entries) {
    std::string g;
    for (int n = 3 + static_cast<int>(rng() % 7); n > 0; --n)
      g += static_cast<char>('a' + rng() % 26);
    words.insert(g);
  }
  d_strings* list = new_d_strings(static_cast<uint32_t>(entries));
  uint32_t i = 0;
  for (const auto& x : words) {
    // The text alone may give more words than asked. The list has room for just this many, so the
    // first ones in byte order are taken, capitals before small letters.
    if (i == entries) break;
    set_d_strings(list, i++, x.c_str());
  }
  fpat* p = new_fpat_from_strings(i, list);
  free_d_strings(list, 0);
  return p;
}

fpat* sentence_matcher() {
  char name[] = "/tmp/fpat_benchXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return nullptr;
  const char list[] = ". ,0\n! ,0\n? ,0\n.\n,0\n";
  // The size without the closing NUL. A short write counts as a failure, and the matcher is then
  // null.
  bool ok = write(fd, list, sizeof list - 1) == static_cast<ssize_t>(sizeof list - 1);
  close(fd);
  fpat* p = ok ? build_fpat_from_file(name, 0, 0, 0) : nullptr;
  unlink(name);
  return p;
}

void run(benchmark::State& state, const fpat* p) {
  const auto& parts = pieces(static_cast<size_t>(state.range(0)));
  d_int* pos = new_d_int(1024);
  d_int* types = new_d_int(512);
  uint64_t matches = 0;
  // An untimed pass lets pos and types grow to what the largest piece needs, so their growth is
  // not counted as allocations of the matching.
  for (const auto& s : parts)
    matches += static_cast<uint64_t>(match_fpat(pos, nullptr, types, s.c_str(), p, 1));
  set_mem_functions(counting_alloc, counting_realloc, std::free);
  g_allocations = 0;
  uint64_t bytes = 0, calls = 0;
  g_counting = true;
  for (auto _ : state) {
    // Reset in each iteration, so the counter reports the matches of one pass, while bytes and
    // calls add up over all of them.
    matches = 0;
    for (const auto& s : parts) {
      matches += static_cast<uint64_t>(match_fpat(pos, nullptr, types, s.c_str(), p, 1));
      bytes += s.size();
      ++calls;
    }
  }
  g_counting = false;
  // The default functions are back before the two arrays are freed.
  reset_mem_functions();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["matches"] = static_cast<double>(matches);
  // With no pieces there are no calls, and dividing by 1 gives 0 instead of a division by zero.
  state.counters["allocs_per_call"] =
      static_cast<double>(g_allocations) / static_cast<double>(calls ? calls : 1);
  free_d_int(pos);
  free_d_int(types);
}

void BM_DictionaryMatcher(benchmark::State& state) {
  // Built on the first entry and kept, so neither a repeated run nor the measured time includes
  // the building.
  static fpat* p = dictionary_matcher(10000);
  run(state, p);
}
// The same matcher converted to the packed automaton kinds.
void BM_DictionaryMatcherCompact(benchmark::State& state) {
  static fpat* p = [] {
    fpat* d = dictionary_matcher(10000);
    // Converts the matcher in place, so this benchmark builds its own. The fixed seed and the same
    // 1 MB of text give it the same entries as the plain one.
    compact_direct_fpat(d);
    return d;
  }();
  run(state, p);
}
// A dictionary of 10,000 entries of one or two words of the text ("a/b"),
// matched word by word over the character-set tokenizer's words.
fpat* word_dictionary_matcher(size_t entries) {
  const std::string& text = english_text(1);
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w.push_back(c);
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  std::set<std::string> keys;
  // Even positions give single words and odd ones pairs: the words a b c d yield "a", "b/c" and
  // "c". Repeats do not count towards the limit, and a short text may give fewer keys than asked.
  for (size_t i = 0; i + 1 < words.size() && keys.size() < entries; ++i)
    keys.insert(i % 2 == 0 ? words[i] : words[i] + "/" + words[i + 1]);
  FSOBJECT* f = new_at_l13_fso_with_capacity(static_cast<uint32_t>(keys.size()) + 16);
  auto* a = static_cast<AT_L13*>(f->underlying);
  // Creates state 0, from which each path below starts.
  add_state_atl13(a);
  for (const auto& k : keys) add_path_tree_atl13(a, 0, k.c_str(), AT_L13_WORD_TYPE);
  // The paths were added to the underlying automaton directly, so its counts are copied to the
  // wrapper before the wrapper is passed on.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  TR_D143* d = order_fso_tr_d143(f, nullptr, 0);
  free_fso(f);
  FSOBJECT* dict = tr_d143_fso_wrap(d);
  // Takes a reference for the matcher, which holds the automaton in match_fso.
  ++dict->refcount;
  fpat* p = new_fpat();
  p->dictionary_mode = 1;
  p->match_fso = dict;
  set_tokenizer_fpat(p, wrap_charset_tkize(default_charset_tkize()), nullptr);
  return p;
}

void BM_WordDictionaryMatcher(benchmark::State& state) {
  static fpat* p = word_dictionary_matcher(10000);
  const auto& parts = pieces(static_cast<size_t>(state.range(0)));
  d_int* tokens = new_d_int(1024);
  d_int* pos = new_d_int(1024);
  d_int* types = new_d_int(512);
  uint64_t matches = 0, bytes = 0;
  // Unlike run(), there is no pass before this loop, so any growth of the three arrays falls into
  // the measured time.
  for (auto _ : state) {
    matches = 0;
    for (const auto& s : parts) {
      matches +=
          static_cast<uint64_t>(match_words_dictionary_fpat(tokens, pos, types, s.c_str(), p, 0));
      bytes += s.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["matches"] = static_cast<double>(matches);
  free_d_int(tokens);
  free_d_int(pos);
  free_d_int(types);
}

void BM_SentenceMatcher(benchmark::State& state) {
  static fpat* p = sentence_matcher();
  run(state, p);
}

size_t megabytes() {
  const char* e = getenv("VIZEV_BENCH_MB");
  // Text that is no number gives 0. pieces(0) then returns its empty vector and the benchmarks
  // match nothing.
  return e != nullptr ? static_cast<size_t>(atoi(e)) : 100;
}

}  // namespace

// The size is read while static objects are initialized, before main, so VIZEV_BENCH_MB must be
// set before the program starts.
BENCHMARK(BM_DictionaryMatcher)
    ->Arg(static_cast<int64_t>(megabytes()))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_DictionaryMatcherCompact)
    ->Arg(static_cast<int64_t>(megabytes()))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WordDictionaryMatcher)
    ->Arg(static_cast<int64_t>(megabytes()))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SentenceMatcher)
    ->Arg(static_cast<int64_t>(megabytes()))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
