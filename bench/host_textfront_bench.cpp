// The text front's document parse: documents per second and engine
// allocations per term over 10,000 English documents of about 2 KB.
//
// Documents: the rows of the shared English corpus when
// VIZEV_BENCH_CORPUS names its CSV (id,text), joined into 2 KB documents;
// otherwise 2 KB pieces of the licence texts under
// /usr/share/common-licenses. Resources: a tagger whose dictionary holds
// every lower-case word of the documents (alternately tagged N and V), a
// sentence tokenizer over the grammar word tokenizer, built in the
// benchmark's temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../modules/textfront/tests/tf_resources.h"
#include "binding.h"
#include "engine_option_record.h"
#include "module_loader.h"
#include "session.h"
#include "testing/recording_handler.h"
#include "textfront.h"
#include "textfront_internal.h"

namespace {
void bench_entry() {}
}  // namespace

QEL_DEFINE_MODULE("tfbench1", bench_entry, 3, 0x00020529)

namespace {

constexpr size_t kDocBytes = 2048;
constexpr size_t kDocs = 10000;

std::vector<std::string> load_documents() {
  std::string text;
  if (const char* corpus = std::getenv("VIZEV_BENCH_CORPUS")) {
    std::ifstream in(corpus);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line) && text.size() < kDocs * kDocBytes) {
      const size_t comma = line.find(',');
      if (comma != std::string::npos) text += line.substr(comma + 1) + " ";
    }
  }
  if (text.empty()) {
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      text += ss.str() + "\n";
    }
  }
  std::vector<std::string> docs;
  if (text.empty()) return docs;
  size_t at = 0;
  while (docs.size() < kDocs) {
    if (at + kDocBytes > text.size()) at = 0;
    size_t end = at + kDocBytes;
    while (end < text.size() && text[end] != ' ') ++end;  // whole words
    docs.push_back(text.substr(at, end - at));
    at = end;
  }
  return docs;
}

std::string tagger_lines(const std::vector<std::string>& docs) {
  std::set<std::string> words;
  for (size_t i = 0; i < docs.size() && i < 2000; ++i) {
    std::string w;
    for (char ch : docs[i] + " ") {
      if (ch >= 'a' && ch <= 'z')
        w += ch;
      else if (!w.empty())
        words.insert(w), w.clear();
    }
  }
  std::string lines;
  bool noun = true;
  for (const auto& w : words) {
    lines += w + (noun ? ",0:N\n" : ",0:V\n");
    noun = !noun;
  }
  return lines;
}

void BM_ParseDocuments(benchmark::State& state) {
  qel::session s;
  s.log.capture(false, true);
  qel::register_builtin_module("tfbench1", &mcn_main);
  s.load_module("tfbench1");
  vizev_testing::recording_handler rec;
  const std::vector<std::string> docs = load_documents();
  char tmpl[] = "/tmp/tfbenchXXXXXX";
  const char* tmpdir = mkdtemp(tmpl);
  if (docs.empty() || !tmpdir) {
    state.SkipWithError("no documents");
    return;
  }
  const std::string lines = tagger_lines(docs);
  tf_resources::english_resources res(tmpdir, lines.c_str());
  engine_option_record options{};
  engine_option_record_init(&options);
  parser_table table{};
  table.sentence_tokenizer_path = res.stkzo.c_str();
  table.tagger_path = res.tagger.c_str();
  table.dictionary_path = res.dic.c_str();
  table.case_mapping_path = res.casemap.c_str();
  table.option_record = &options;
  if (!res.ok || textfront_engine_setup(&table, &options) != 0) {
    state.SkipWithError("set-up failed");
    std::filesystem::remove_all(tmpdir);
    return;
  }
  const uint32_t flags = kOptTagging | kOptStemming | kOptSentences;
  uint64_t terms = 0, allocations = 0, bytes = 0;
  for (auto _ : state) {
    vizev_testing::failing_allocator counter(0);
    for (const std::string& d : docs) {
      term_record* t = table.parse_stemmed_tagged(d.c_str(), static_cast<int32_t>(d.size()),
                                                  "english", "utf-8", flags);
      for (term_record* x = t; x; x = x->next) ++terms;
      table.free_terms(t);
      bytes += d.size();
    }
    allocations += counter.calls();
  }
  textfront_terminate(0);
  std::filesystem::remove_all(tmpdir);
  state.counters["docs_per_s"] = benchmark::Counter(
      static_cast<double>(docs.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["terms_per_doc"] =
      static_cast<double>(terms) / (static_cast<double>(docs.size()) * state.iterations());
  state.counters["engine_allocs_per_term"] = terms ? static_cast<double>(allocations) / terms : 0;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseDocuments)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Role maps: tags per second through a tabled map (Spanish, Italian) and a
// map of leading characters (German, Chinese), over tags that the tables
// hold early, late or not at all.
void BM_RoleMaps(benchmark::State& state) {
  qel::session s;
  s.log.capture(false, true);
  qel::register_builtin_module("tfbench1", &mcn_main);
  s.load_module("tfbench1");
  using map_fn = uint32_t (*)(uint32_t, term_record*, const char*);
  const map_fn maps[] = {pos_map_spanish, pos_map_italian, pos_map_german, pos_map_chinese};
  const map_fn map = maps[state.range(0)];
  const char* const tags[] = {"A",         "Nms",     "PRON+relat", "VZ3s+os+lo", "DETxx",
                              "PADI306ms", "unknown", "ADV",        "PXXF",       "NR"};
  term_record* t = textfront_detail::new_term();
  uint64_t n = 0;
  for (auto _ : state) {
    for (const char* tag : tags) {
      map(0, t, tag);
      benchmark::DoNotOptimize(t->role);
      ++n;
    }
  }
  textfront_free_terms(t);
  state.counters["tags_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoleMaps)->DenseRange(0, 3);
