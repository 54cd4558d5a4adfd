// Depth-first search over the TEI graph of a sentence through its
// finite-state view: for sentences of en-large.csv (VIZEV_EN_CORPUS), each
// word becomes a token item with a root and a part-of-speech item over the
// same span, and every third word starts a two-word concept item; the
// search visits every path from the first to the last state (bounded per
// sentence) and the time per sentence is reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_csv.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/fsobject.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_graph.h"

namespace {

const std::vector<std::vector<std::string>>& sentences() {
  static std::vector<std::vector<std::string>> s = [] {
    const char* env = std::getenv("VIZEV_EN_CORPUS");
    std::vector<std::vector<std::string>> out;
    for (const std::string& text :
         bench_csv::read_texts(env != nullptr ? env : "/work/shared/bench/corpora/en-large.csv")) {
      std::istringstream in(text);
      std::vector<std::string> words;
      std::string w;
      while (in >> w && words.size() < 40) words.push_back(w);
      if (!words.empty()) out.push_back(std::move(words));
      if (out.size() == 1000) break;
    }
    return out;
  }();
  return s;
}

// Fills the state with the items of a sentence.
void build(tei* s, alph_o* labels, const std::vector<std::string>& words) {
  reset_tei(s);
  auto add = [&](const std::string& label, uint32_t first, uint32_t end) {
    tei_item* it = new_item_tei(s);
    it->label = find_or_add_alph_o(labels, label.c_str());
    set_span_tei_item(it, first, end);
    add_item_tei(s, it);
  };
  const uint32_t n = static_cast<uint32_t>(words.size());
  for (uint32_t i = 0; i < n; ++i) {
    add(words[i], i, i + 1);
    add("r_" + words[i], i, i + 1);
    add(":N", i, i + 1);
    if (i % 3 == 0 && i + 2 <= n) add("CONCEPT", i, i + 2);
  }
}

// Paths from state 0 to `last`, at most `limit` of them.
uint64_t dfs(FSOBJECT* v, uint32_t last, uint64_t limit) {
  struct frame {
    uint32_t state;
    fso_trans_buf* buf;
    bool started;
  };
  std::vector<frame> stack{{0, v->getTransX(v), false}};
  uint64_t paths = 0;
  while (!stack.empty()) {
    frame& f = stack.back();
    fso_trans_buf* at = f.started ? v->nextTransX(v, f.buf) : v->firstTransX(v, f.buf, f.state);
    f.started = true;
    if (at == nullptr || paths >= limit) {
      v->freeTransX(v, f.buf);
      stack.pop_back();
      continue;
    }
    const uint32_t to = v->arrStateX(v, at);
    if (to == last)
      ++paths;
    else
      stack.push_back({to, v->getTransX(v), false});
  }
  return paths;
}

void BM_DfsPerSentence(benchmark::State& state) {
  const auto& all = sentences();
  if (all.empty()) {
    state.SkipWithError("corpus missing");
    return;
  }
  hash_string* h = new_hash_string(10007, 0);
  enable_reverse_hash_string(h);
  alph_o* labels = new_alph_o_of_hash_string(h);
  ref_take(labels->refcount);
  tei* s = new_tei();
  set_alphabet_tei(s, labels);
  const uint64_t limit = static_cast<uint64_t>(state.range(0));
  size_t i = 0;
  uint64_t paths = 0;
  for (auto _ : state) {
    state.PauseTiming();
    build(s, labels, all[i]);
    state.ResumeTiming();
    paths += dfs(s->view, static_cast<uint32_t>(all[i].size()), limit);
    if (++i == all.size()) i = 0;
  }
  benchmark::DoNotOptimize(paths);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  free_tei(s, 0);
  release_alph_o(labels, 0);
}
BENCHMARK(BM_DfsPerSentence)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
