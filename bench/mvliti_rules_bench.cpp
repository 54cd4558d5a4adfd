// Entity rule objects: loading a rule file of about 10 MB assembled from
// generated LI paths (time, and heap bytes the loaded object holds), and
// building the text items and their graph (tokenize_ti) per 10 KB of English
// text from the rows of en-large.csv.
//
// Environment: VIZEV_EN_CORPORA (folder of en-large.csv; default
// ../shared/bench/corpora).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_csv.h"
#include "mvdt/alph_o.h"
#include "mvliti/li.h"
#include "mvliti/liti.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvstd/bin_io.h"

namespace {

using namespace liti_fixture;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// A rule file of about 10 MB: the assembled rule object with LIs of 2,000
// random paths each (labels 0..299) added until the file passes 10 MB.
const std::string& rule_file() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/mvliti_bench_" +
                    std::to_string(getpid()) + ".li";
    liti_own x(assembled_liti());
    for (uint32_t seed = 1; seed < 400; ++seed) {
      aut_own a(random_automaton(seed, 2000, 300));
      x->lis.push_back(build_li_of(a.get()));
      x->li_count = static_cast<uint32_t>(x->lis.size());
      if (seed % 8 == 0) {
        save_liti(p.c_str(), x.get());
        FILE* f = std::fopen(p.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        if (size >= 10l << 20) break;
      }
    }
    save_liti(p.c_str(), x.get());
    std::atexit([] { std::remove(rule_file().c_str()); });
    return p;
  }();
  return path;
}

void BM_LoadRuleFile(benchmark::State& state) {
  const std::string& path = rule_file();
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const double size = static_cast<double>(std::ftell(f));
  std::fclose(f);
  size_t held = 0;
  uint32_t lis = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    liti* x = load_liti(path.c_str());
    held = mallinfo2().uordblks - before;
    lis = x != nullptr ? x->li_count : 0;
    benchmark::DoNotOptimize(x);
    liti_free(x, 0);
  }
  state.counters["file_MB"] = size / (1 << 20);
  state.counters["heap_MB"] = static_cast<double>(held) / (1 << 20);
  state.counters["LIs"] = lis;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_LoadRuleFile)->Unit(benchmark::kMillisecond);

// Texts of about 10 KB joined from the corpus rows (at most 200 of them).
const std::vector<std::string>& texts_10k() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::string cur;
    for (const std::string& row : bench_csv::read_texts(
             env_or("VIZEV_EN_CORPORA", "../shared/bench/corpora") + "/en-large.csv")) {
      cur += row;
      cur += ' ';
      if (cur.size() >= 10240) {
        out.push_back(cur);
        cur.clear();
        if (out.size() == 200) break;
      }
    }
    return out;
  }();
  return texts;
}

void BM_TokenizeTi10K(benchmark::State& state) {
  const auto& texts = texts_10k();
  if (texts.empty()) {
    state.SkipWithError("en-large.csv not found (VIZEV_EN_CORPORA)");
    return;
  }
  liti_own rules(assembled_liti());
  free_tokenizer_o(rules->classifier->word_tokenizer, 0);
  rules->classifier->word_tokenizer = new_from_charset_tokenizer_o("[A-Za-z0-9']");
  ti* t = new_ti();
  size_t i = 0, bytes = 0, words = 0, items = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % texts.size()];
    reset_ti(t);
    set_text_ti(t, text.c_str());
    sync_alph_ti(t, rules->alphabet);
    tokenize_ti(t, rules.get());
    bytes += text.size();
    words += t->word_count;
    items += t->item_count;
  }
  free_ti(t, rules.get(), 0);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["words_per_text"] = static_cast<double>(words) / state.iterations();
  state.counters["items_per_text"] = static_cast<double>(items) / state.iterations();
}
BENCHMARK(BM_TokenizeTi10K)->Unit(benchmark::kMicrosecond);

}  // namespace
