// Index maintenance on an index of a CSV corpus (columns id,text; the
// shared en-large.csv by default): removing 10% of the documents, uniting
// the indexes of the two halves and sorting by date, each against building
// the whole index anew. Throughput is in MB of postings (the source's .toc
// bytes) per second. One iteration per run.
//
//   MVIX_BENCH_CORPUS  the corpus
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_csv.h"
#include "mvdt/string_pair_table.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

using seconds_type = std::chrono::duration<double>;

// Uses the steady clock, so an adjustment of the system time during a long build cannot distort
// the result.
double since(std::chrono::steady_clock::time_point start) {
  return seconds_type(std::chrono::steady_clock::now() - start).count();
}

// Builds prefix from texts[from, to) with dates that rise with a few falls.
void build(const std::string& dir, const std::string& prefix, std::vector<std::string>& texts,
           size_t from, size_t to) {
  // The temporary stream is destroyed at the end of its statement, which closes the file before
  // the builder is given its name. Builds in the same directory rewrite it with the same content.
  const std::string fields = dir + "/vix.config";
  std::ofstream(fields) << "std:body:body\n";
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-prefix", prefix.c_str());
  string_pair_set(options, "-fields", fields.c_str());
  string_pair_set(options, "-ctx", "1");
  string_pair_set(options, "-ccd", "0");
  string_pair_set(options, "-log_level", "1");
  string_pair_set(options, "-chunk_size", "1000000");
  vix_builder* b = new_options_vix_builder(0, options);
  free_string_pair_table(options, 0);
  b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  // The token is made from the builder's tokenizer, so the tokenizer must be set first, and the
  // token is released below while the builder still exists.
  token* t = new_token_tokenizer_o(b->tokenizer);
  open_files_vix_builder(b);
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  for (size_t d = from; d < to; ++d) {
    std::string& text = texts[d];
    // Line breaks become blanks in the caller's strings, one byte for one byte. The change stays,
    // so the builds of the two halves read text that the first build has already converted.
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    // One document object serves the whole loop; the reset comes before the new id, date and
    // fields are set.
    reset_vix_doc(doc);
    // The id uses the position in the corpus, not in this index. The second half therefore
    // continues the numbering of the first, and the ids listed for deletion match.
    set_id_vix_doc(doc, ("d" + std::to_string(d)).c_str());
    // The date value rises by one every 50 documents, but each multiple of 97 falls back to the
    // start, which gives the sort something to move. Document 4849 gets 20200197, 4850 gets
    // 20200101 and 4851 gets 20200198.
    set_date_vix_doc(doc, static_cast<int32_t>(20200101 + (d % 97 == 0 ? 0 : d / 50)));
    for (int more = first_token_tokenizer_o(b->tokenizer, t, text.c_str()); more;
         more = next_token_tokenizer_o(b->tokenizer, t, text.c_str()))
      set_field_vix_doc(doc, "body", get_text_token(t));
    index_doc_vix_builder(b, doc, nullptr);
  }
  vix* h = finish_vix_builder(b);
  write_idx_vix(prefix.c_str(), h);
  free_vix(h, 0);
  free_vix_doc(doc, 0);
  free_token_tokenizer_o(b->tokenizer, t, 0);
  free_vix_builder(b, 0);
}

// Builds all the source indexes, then times deletion, sorting and union separately by restarting
// the clock before each. Loading the sources falls outside these figures.
void BM_Maintenance(benchmark::State& state) {
  const char* env = std::getenv("MVIX_BENCH_CORPUS");
  const std::string corpus = env && *env ? env : "/work/shared/bench/corpora/en-large.csv";
  std::vector<std::string> texts = bench_csv::read_texts(corpus);
  // mkdtemp replaces the X characters in place, so the template has to be a writable array.
  char dir_template[] = "/tmp/mvix_maint_bench_XXXXXX";
  const std::string dir = mkdtemp(dir_template) ? dir_template : "/tmp";
  double build_s = 0, delete_s = 0, union_s = 0, sort_s = 0, toc_mb = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    build(dir, dir + "/all", texts, 0, texts.size());
    build_s = since(start);
    // The postings size of the full index, in units of 1,000,000 bytes, is the numerator of each
    // rate below. The two halves hold the same documents, so it serves for the union too.
    toc_mb = static_cast<double>(std::filesystem::file_size(dir + "/all.toc")) / 1e6;
    build(dir, dir + "/h1", texts, 0, texts.size() / 2);
    // The halves meet at size / 2 with no gap or overlap: 1,001 texts split into 500 and 501.
    build(dir, dir + "/h2", texts, texts.size() / 2, texts.size());
    std::string ids;
    // Lists every tenth document starting with d0, so 1,001 texts give 101 ids, one to a line.
    for (size_t d = 0; d < texts.size(); d += 10) ids += "d" + std::to_string(d) + "\n";
    std::ofstream(dir + "/ids") << ids;
    vix* all = load_vix_prefix((dir + "/all").c_str(), 0);
    start = std::chrono::steady_clock::now();
    vix* r = vix_delete_documents(all, (dir + "/ids").c_str(), (dir + "/del").c_str());
    // Writing the index file is timed along with the operation, as it is inside build(), so the
    // two times compare like with like.
    write_idx_vix((dir + "/del").c_str(), r);
    delete_s = since(start);
    free_vix(r, 0);
    start = std::chrono::steady_clock::now();
    r = vix_sort_by_date(all, (dir + "/sorted").c_str());
    write_idx_vix((dir + "/sorted").c_str(), r);
    sort_s = since(start);
    free_vix(r, 0);
    // The full index is the source of both the deletion and the sort, so it is released only after
    // the second of them.
    free_vix(all, 0);
    vix* h1 = load_vix_prefix((dir + "/h1").c_str(), 0);
    vix* h2 = load_vix_prefix((dir + "/h2").c_str(), 0);
    start = std::chrono::steady_clock::now();
    r = vix_union(h1, h2, (dir + "/u").c_str(), 1, nullptr);
    write_idx_vix((dir + "/u").c_str(), r);
    union_s = since(start);
    free_vix(r, 0);
    free_vix(h1, 0);
    free_vix(h2, 0);
  }
  state.counters["docs"] = static_cast<double>(texts.size());
  state.counters["toc_MB"] = toc_mb;
  // The times are assigned, not summed, and hold the value of one iteration; the registration
  // below fixes the count at one.
  state.counters["build_s"] = build_s;
  state.counters["build_toc_MB_per_s"] = toc_mb / build_s;
  state.counters["delete10_s"] = delete_s;
  state.counters["delete10_MB_per_s"] = toc_mb / delete_s;
  state.counters["union_s"] = union_s;
  state.counters["union_MB_per_s"] = toc_mb / union_s;
  state.counters["sort_s"] = sort_s;
  state.counters["sort_MB_per_s"] = toc_mb / sort_s;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Maintenance)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
