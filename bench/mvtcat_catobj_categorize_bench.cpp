// Categorizing with a category object: 2,000 documents of about 2 KB from
// the English benchmark corpus against 1,000 categories of about ten terms
// each made from WordNet noun synsets, a quarter of them positional
// (documents per second); one 5 MB text; and a DIST and an ORD rule over
// texts with n hits per child (the time should grow about linearly in n).
//
// The corpus is en-large.csv (made by ../shared/bench/make_corpora.sh) in
// the folder VIZEV_CORPUS_DIR names, by default ../shared/bench/corpora;
// WordNet comes from the Debian package wordnet-base (/usr/share/wordnet).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/concepts/mcat_setup.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Category engines read the shared grammars: set up once for the program.
[[maybe_unused]] const bool g_shared_grammars = (init_mcat(), true);

std::string corpus_path() {
  const char* dir = std::getenv("VIZEV_CORPUS_DIR");
  return std::string(dir != nullptr ? dir : "../shared/bench/corpora") + "/en-large.csv";
}

// The text column of the CSV (quoted fields with doubled quotes).
std::vector<std::string> corpus_texts(size_t limit_bytes) {
  std::ifstream in(corpus_path());
  std::string line;
  std::vector<std::string> out;
  size_t total = 0;
  std::getline(in, line);  // header
  while (total < limit_bytes && std::getline(in, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::string text = line.substr(comma + 1);
    if (!text.empty() && text[0] == '"') {
      std::string unquoted;
      for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          unquoted += '"';
          ++i;
        } else if (text[i] != '"') {
          unquoted += text[i];
        }
      }
      text = unquoted;
    }
    total += text.size() + 1;
    out.push_back(text);
  }
  return out;
}

// Documents of at least `size` bytes made of consecutive corpus texts.
std::vector<std::string> documents(size_t count, size_t size) {
  std::vector<std::string> texts = corpus_texts(2 * count * size);
  std::vector<std::string> docs;
  std::string doc;
  for (const std::string& t : texts) {
    doc += t + "\n";
    if (doc.size() >= size) {
      docs.push_back(doc);
      doc.clear();
      if (docs.size() == count) break;
    }
  }
  return docs;
}

// Words of WordNet noun synsets (letters and blanks only), first seen first.
std::vector<std::string> wordnet_words(size_t count) {
  std::ifstream in("/usr/share/wordnet/data.noun");
  std::string line;
  std::vector<std::string> out;
  std::set<std::string> seen;
  while (out.size() < count && std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream fields(line);
    std::string offset, lex, type, hex;
    fields >> offset >> lex >> type >> hex;
    const long n = std::strtol(hex.c_str(), nullptr, 16);
    for (long i = 0; i < n; ++i) {
      std::string word, id;
      fields >> word >> id;
      for (char& c : word)
        if (c == '_') c = ' ';
      bool plain = word.size() > 2;
      for (char c : word)
        if (!((c >= 'a' && c <= 'z') || c == ' ')) plain = false;
      if (plain && seen.insert(word).second) out.push_back(word);
    }
  }
  return out;
}

struct world {
  catmatch::work_dir dir;
  mcatobj* object = nullptr;
  std::vector<std::string> docs;
  world() {
    set_verbose_build(0);
    const std::string tokenizer = dir.file("words.tkzo");
    tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    incref_tokenizer_o(t);
    save_tokenizer_o(tokenizer.c_str(), t);
    free_tokenizer_o(t, 0);
    const std::vector<std::string> words = wordnet_words(10000);
    std::vector<std::string> lines;
    for (size_t c = 0; c < 1000 && (c + 1) * 10 <= words.size(); ++c) {
      auto q = [&](size_t k) { return "\"" + words[c * 10 + k] + "\""; };
      std::string terms;
      for (size_t k = 2; k < 10; ++k) terms += "," + q(k);
      std::string rule;
      if (c % 4 == 0)
        rule = "(OR,(DIST_5," + q(0) + "," + q(1) + ")" + terms + ")";
      else if (c % 4 == 1)
        rule = "(AND,(OR," + q(0) + "," + q(1) + "," + q(2) + "," + q(3) + "),(OR," + q(4) + "," +
               q(5) + "," + q(6) + "," + q(7) + "," + q(8) + "," + q(9) + "))";
      else
        rule = "(OR," + q(0) + "," + q(1) + terms + ")";
      lines.push_back(std::to_string(c + 1) + ":c" + std::to_string(c) + ":" + rule);
    }
    const std::string base = dir.file("categories.txt");
    catmatch::write_lines(base.c_str(), "bench", lines);
    object =
        build_mcatobj(base.c_str(), tokenizer.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                      nullptr, nullptr, "*", 0, nullptr, nullptr, nullptr, 0, nullptr);
    docs = documents(2000, 2048);
  }
  ~world() { free_mcatobj(object, 0); }
};

world& shared() {
  static world w;
  return w;
}

void BM_TwoThousandDocuments(benchmark::State& state) {
  world& w = shared();
  if (w.object == nullptr || w.docs.size() < 2000) {
    state.SkipWithError("corpus, WordNet or the category object is missing");
    return;
  }
  mcatobj_result* result = new_mcatobj_result();
  mcatobj_context* context = new_mcatobj_context();
  set_scoring_method_mcatobj_options(context->options, static_cast<int32_t>(state.range(0)));
  uint64_t found = 0;
  for (auto _ : state)
    for (const std::string& doc : w.docs)
      found += categorize_text_mcatobj(result, doc.c_str(), w.object, context->options, context);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.docs.size()));
  state.counters["categories_per_doc"] =
      static_cast<double>(found) / static_cast<double>(state.iterations() * w.docs.size());
  free_mcatobj_context(context, 0);
  free_mcatobj_result(result, 0);
}
BENCHMARK(BM_TwoThousandDocuments)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_FiveMegabyteText(benchmark::State& state) {
  world& w = shared();
  if (w.object == nullptr || w.docs.empty()) {
    state.SkipWithError("corpus, WordNet or the category object is missing");
    return;
  }
  std::string text;
  for (size_t i = 0; text.size() < 5u << 20; i = (i + 1) % w.docs.size()) text += w.docs[i];
  mcatobj_result* result = new_mcatobj_result();
  mcatobj_context* context = new_mcatobj_context();
  set_scoring_method_mcatobj_options(context->options, 1);
  uint32_t found = 0;
  for (auto _ : state)
    found = categorize_text_mcatobj(result, text.c_str(), w.object, context->options, context);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["categories"] = found;
  free_mcatobj_context(context, 0);
  free_mcatobj_result(result, 0);
}
BENCHMARK(BM_FiveMegabyteText)->Unit(benchmark::kMillisecond);

// One rule over a text with n hits of each of its two terms.
void positional(benchmark::State& state, const char* rule) {
  set_verbose_build(0);
  catmatch::work_dir dir;
  const std::string tokenizer = dir.file("words.tkzo");
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  incref_tokenizer_o(t);
  save_tokenizer_o(tokenizer.c_str(), t);
  free_tokenizer_o(t, 0);
  const std::string base = dir.file("rule.txt");
  catmatch::write_lines(base.c_str(), "bench", {std::string("1:r:") + rule});
  mcatobj* o =
      build_mcatobj(base.c_str(), tokenizer.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                    nullptr, nullptr, "*", 0, nullptr, nullptr, nullptr, 0, nullptr);
  if (o == nullptr) {
    state.SkipWithError("rule not built");
    return;
  }
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "alpha filler beta filler filler ";
  mcatobj_result* result = new_mcatobj_result();
  mcatobj_context* context = new_mcatobj_context();
  set_scoring_method_mcatobj_options(context->options, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        categorize_text_mcatobj(result, text.c_str(), o, context->options, context));
  state.SetComplexityN(state.range(0));
  free_mcatobj_context(context, 0);
  free_mcatobj_result(result, 0);
  free_mcatobj(o, 0);
}

void BM_DistHits(benchmark::State& state) { positional(state, "(DIST_3,\"alpha\",\"beta\")"); }
BENCHMARK(BM_DistHits)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_OrdHits(benchmark::State& state) { positional(state, "(ORD,\"alpha\",\"beta\")"); }
BENCHMARK(BM_OrdHits)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
