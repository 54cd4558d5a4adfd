// Building a full-text index the way TERMSIFT's BUILDINDEX does: every
// document of a CSV corpus (columns id,text) is tokenized with the index
// tokenizer and given to the index builder as one "body" field with
// positions; the term pass and the term table follow. One iteration per
// run: the comparison with the peers (bench/mvix_build_bench.sh) is of
// whole processes, so the figures here are the build's own time and bytes.
//
//   MVIX_BENCH_CORPUS  the corpus (default the shared en-small.csv)
//   MVIX_BENCH_TKZO    the index tokenizer (default the build's en.utf8.tkzo)
//   MVIX_BENCH_CCD     1: also write the concordance file
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_csv.h"
#include "mvdt/string_pair_table.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

std::string env_or(const char* name, const char* otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? v : otherwise;
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_BuildIndex(benchmark::State& state) {
  const std::string corpus = env_or("MVIX_BENCH_CORPUS", "/work/shared/bench/corpora/en-small.csv");
  const std::string tkzo = env_or("MVIX_BENCH_TKZO", VIZEV_RESOURCE_DIR "/en.utf8.tkzo");
  const bool ccd = env_or("MVIX_BENCH_CCD", "0") == "1";
  std::vector<std::string> texts = bench_csv::read_texts(corpus);
  double mb = 0;
  for (const auto& t : texts) mb += static_cast<double>(t.size()) / 1e6;
  char dir_template[] = "/tmp/mvix_bench_XXXXXX";
  const std::string dir = mkdtemp(dir_template) ? dir_template : "/tmp";
  const std::string fields = dir + "/vix.config";
  std::ofstream(fields) << "std:body:body\n";
  const std::string prefix = dir + "/ix";
  uint64_t bytes = 0;
  double seconds = 0, open_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    string_pair_table* options = new_string_pair_table();
    string_pair_set(options, "-prefix", prefix.c_str());
    string_pair_set(options, "-tkzo", tkzo.c_str());
    string_pair_set(options, "-fields", fields.c_str());
    string_pair_set(options, "-ctx", "0");
    string_pair_set(options, "-ccd", ccd ? "1" : "0");
    string_pair_set(options, "-chunk_size", "1000000");
    vix_builder* b = new_options_vix_builder(0, options);
    tokenizer_o* tk = load_tokenizer_o(tkzo.c_str());
    token* t = new_token_tokenizer_o(tk);
    open_files_vix_builder(b);
    vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
    for (size_t d = 0; d < texts.size(); ++d) {
      std::string& text = texts[d];
      for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
      set_id_vix_doc(doc, std::to_string(d).c_str());
      for (int more = first_token_tokenizer_o(tk, t, text.c_str()); more;
           more = next_token_tokenizer_o(tk, t, text.c_str()))
        set_field_vix_doc(doc, "body", get_text_token(t));
      index_doc_vix_builder(b, doc, nullptr);
      reset_vix_doc(doc);
    }
    vix* h = finish_vix_builder(b);
    write_idx_vix(prefix.c_str(), h);
    free_vix(h, 0);
    free_vix_doc(doc, 0);
    free_token_tokenizer_o(tk, t, 0);
    free_tokenizer_o(tk, 0);
    free_vix_builder(b, 0);
    free_string_pair_table(options, 0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const char* e : {".idx", ".toc", ".alph", ".ccd"}) {
      std::error_code ec;
      const auto n = std::filesystem::file_size(prefix + e, ec);
      if (!ec) bytes += n;
    }
    const auto open_start = std::chrono::steady_clock::now();
    vix* opened = load_vix_prefix(prefix.c_str(), 1);
    open_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - open_start)
            .count();
    free_vix(opened, 0);
  }
  state.counters["docs"] = static_cast<double>(texts.size());
  state.counters["docs_per_s"] = static_cast<double>(texts.size()) / seconds;
  state.counters["MB_per_s"] = mb / seconds;
  state.counters["index_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_RSS_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["open_mmap1_ms"] = open_ms;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BuildIndex)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
