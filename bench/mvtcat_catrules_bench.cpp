// Category rules: the rule parser (rules per second and allocations per rule
// once its tables are warm), the end-to-end category object build of 10,000
// categories of five terms, and the build of a category object from
// WordNet's lexicographer files (time and peak resident size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "../vizev/src/mvtcat/tests/catrules_wordnet.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/mcat_rule_macros.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrules/mcatrules_parse.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {
size_t g_allocations = 0;
}  // namespace

// Counts every allocation of the process (the parser's tables are standard
// containers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_allocations++;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string tokenizer_file(const catmatch::work_dir& dir) {
  std::string path = dir.file("words.tkzo");
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  incref_tokenizer_o(t);
  save_tokenizer_o(path.c_str(), t);
  free_tokenizer_o(t, 0);
  return path;
}

mcatobj* build(const std::string& base, const std::string& tokenizer) {
  return build_mcatobj(base.c_str(), tokenizer.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                       nullptr, nullptr, "*", 0, nullptr, nullptr, nullptr, 0, nullptr);
}

void BM_ParseRule(benchmark::State& state) {
  const std::vector<std::string> lines = {
      "R1:(AND,\"apple\",(OR,\"pear\",\"plum\"),(NOT,\"banana split\"))",
      "R2:(MIN_2,_title:\"news\",\"sports\",\"weather\",(DIST_3,\"rain\",\"snow\"))",
      "R3:(OR[NW],(AND[0.4],\"a\",\"b\"),(AND[0.5],\"c\":2:LABEL:))",
      "R4:(SENT,(ORD,\"first\",\"second\"),_price>12.5,_title:1)",
  };
  mcat_field_table* fields = new_mcat_field_table();
  hash_string* seen = new_hash_string(11, 0);
  mcat_rule_tables t;
  mcat_rule_macros macros;
  // Warm-up: the tables reach their working size.
  for (int k = 0; k < 1000; k++)
    for (const std::string& l : lines)
      parse_rule_mcatrules(l.c_str(), &t, fields, &macros, nullptr, seen, 10);
  t.next_term_id = 0;
  size_t rules = 0;
  const size_t before = g_allocations;
  for (auto _ : state) {
    for (const std::string& l : lines) {
      if (t.next_term_id > 3000) t.next_term_id = 0;  // keep the per-term tables warm
      benchmark::DoNotOptimize(
          parse_rule_mcatrules(l.c_str(), &t, fields, &macros, nullptr, seen, 10));
      t.labels.clear();
      rules++;
    }
  }
  state.counters["rules/s"] =
      benchmark::Counter(static_cast<double>(rules), benchmark::Counter::kIsRate);
  state.counters["allocs/rule"] =
      static_cast<double>(g_allocations - before) / static_cast<double>(rules);
  free_hash_string(seen);
  free_mcat_field_table(fields, 0);
}
BENCHMARK(BM_ParseRule);

void BM_TenThousandCategories(benchmark::State& state) {
  set_verbose_build(0);
  catmatch::work_dir dir;
  const std::string tokenizer = tokenizer_file(dir);
  const std::string base = dir.file("cats.txt");
  FILE* f = std::fopen(base.c_str(), "w");
  for (int c = 0; c < 10000; c++)
    for (int k = 0; k < 5; k++) std::fprintf(f, "%d:cat%d:\"w%dx%d\"\n", c + 1, c, c, k);
  std::fclose(f);
  for (auto _ : state) {
    mcatobj* o = build(base, tokenizer);
    if (o == nullptr) state.SkipWithError("build failed");
    free_mcatobj(o, 0);
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
}
BENCHMARK(BM_TenThousandCategories)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WordNetObjectBuild(benchmark::State& state) {
  set_verbose_build(0);
  const std::vector<catrules_wordnet::category> cats = catrules_wordnet::categories(1);
  if (cats.empty()) {
    state.SkipWithError("WordNet data (wordnet-base) not installed");
    return;
  }
  catmatch::work_dir dir;
  const std::string tokenizer = tokenizer_file(dir);
  const std::string base = dir.file("wordnet.txt");
  catrules_wordnet::write_definitions(base, cats);
  size_t terms = 0;
  for (const auto& c : cats) terms += c.words.size();
  for (auto _ : state) {
    mcatobj* o = build(base, tokenizer);
    if (o == nullptr) state.SkipWithError("build failed");
    free_mcatobj(o, 0);
  }
  state.counters["categories"] = static_cast<double>(cats.size());
  state.counters["terms"] = static_cast<double>(terms);
  state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
}
BENCHMARK(BM_WordNetObjectBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
