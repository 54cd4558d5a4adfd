// Language identification: model build time from the Debian word lists
// (wamerican, wfrench, wspanish, wngerman), and documents per second of the
// two-pass identifier and of voting over the documents of the shared
// corpora (de.csv, fr.csv, es.csv, en-small.csv; VIZEV_BENCH_CORPORA names
// their folder, default /work/shared/bench/corpora). The first run of each
// identification benchmark also prints the accuracy per language and the
// confusion, over all documents and over those of 20 words or more; the
// two-pass identifier runs at confidence 1 and 0.8.
//
// Two models: "utf8" holds the UTF-8 word lists under the plain language
// identifiers (2 English, 3 French, 4 Spanish, 5 German) and one tokenizer
// over ASCII letters and every byte from 128 walks the text; "variants" adds
// the lists converted to ISO-8859-1 under the plain identifiers and the
// UTF-8 lists under the UTF-8 variants (144 to 147), and the identifier
// walks the text twice (ISO-8859-1 letters, then UTF-8 letters).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fsobject.h"
#include "mvltk/language_id.h"
#include "mvltk/language_identify.h"
#include "mvltk/language_vote.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

struct list_source {
  const char* path;
  int32_t id;
  const char* name;
};
const list_source kLists[] = {{"/usr/share/dict/american-english", 2, "en"},
                              {"/usr/share/dict/french", 3, "fr"},
                              {"/usr/share/dict/spanish", 4, "es"},
                              {"/usr/share/dict/ngerman", 5, "de"}};

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The word in ISO-8859-1, or empty when a character has no byte there.
std::string to_latin1(const std::string& w) {
  iconv_t cd = iconv_open("ISO-8859-1", "UTF-8");
  std::string out(w.size(), '\0');
  char* ip = const_cast<char*>(w.data());
  char* op = out.data();
  size_t il = w.size(), ol = out.size();
  size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return std::string();
  out.resize(out.size() - ol);
  return out;
}

FSOBJECT* automaton_of(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + "\n";
  FILE* f = fmemopen(text.data(), text.size(), "r");
  AT_L13* aut = build_at_l13_from_lines(f, ',', 65536, 2);
  std::fclose(f);
  return aut != nullptr ? at_l13_fso_wrap(aut) : nullptr;
}

struct model_set {
  language_id* utf8 = nullptr;
  language_id* variants = nullptr;
  double build_seconds_utf8 = 0;
  double build_seconds_variants = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Builds a model from lists (UTF-8 lists; with variants also their
// ISO-8859-1 forms). The time covers the word automata and the model.
language_id* build_model(bool variants, double* seconds) {
  set_quiet_atl13_dic(1);
  std::vector<std::vector<std::string>> utf8(4);
  for (int i = 0; i < 4; ++i) {
    std::ifstream in(kLists[i].path);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) utf8[i].push_back(lowered(line));
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<FSOBJECT*> automata;
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; ++i) {
    if (variants) {
      std::vector<std::string> latin1;
      for (const std::string& w : utf8[i]) {
        std::string l = to_latin1(w);
        if (!l.empty()) latin1.push_back(l);
      }
      automata.push_back(automaton_of(latin1));
      ids.push_back(kLists[i].id);
    }
    automata.push_back(automaton_of(utf8[i]));
    ids.push_back(variants ? kLists[i].id + 142 : kLists[i].id);
  }
  language_id* m =
      build_language_id(static_cast<uint32_t>(ids.size()), ids.data(), automata.data());
  *seconds = seconds_since(start);
  for (FSOBJECT* a : automata) free_fso(a);
  return m;
}

struct document {
  int32_t language;
  std::string text;
  int words;
};

// The text column of an id,text CSV file (RFC 4180 quoting, one header).
std::vector<std::string> read_csv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> texts;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  int row = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    char c = all[i];
    if (quoted) {
      if (c == '"' && i + 1 < all.size() && all[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
      fields.push_back(field);
      field.clear();
      if (row++ > 0 && fields.size() >= 2) texts.push_back(fields[1]);
      fields.clear();
    } else {
      field += c;
    }
  }
  return texts;
}

int word_count(const std::string& t) {
  int n = 0;
  bool in = false;
  for (char c : t) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c & 0x80);
    if (letter && !in) ++n;
    in = letter;
  }
  return n;
}

std::vector<document>& documents() {
  static std::vector<document> docs = [] {
    std::vector<document> d;
    const char* dir = std::getenv("VIZEV_BENCH_CORPORA");
    std::string base = dir != nullptr ? dir : "/work/shared/bench/corpora";
    const std::pair<const char*, int32_t> files[] = {
        {"de.csv", 5}, {"fr.csv", 3}, {"es.csv", 4}, {"en-small.csv", 2}};
    for (auto [file, id] : files)
      for (std::string& t : read_csv(base + "/" + file)) {
        int w = word_count(t);
        d.push_back({id, std::move(t), w});
      }
    return d;
  }();
  return docs;
}

model_set& models() {
  static model_set m = [] {
    model_set s;
    s.utf8 = build_model(false, &s.build_seconds_utf8);
    s.variants = build_model(true, &s.build_seconds_variants);
    std::fprintf(stderr, "model build (word automata and model): utf8 %.2f s, variants %.2f s\n",
                 s.build_seconds_utf8, s.build_seconds_variants);
    return s;
  }();
  return m;
}

struct tokenizers {
  tokenizer_o* utf8 = new_from_charset_tokenizer_o("[A-Za-z\\x80-\\xff]");
  tokenizer_o* latin1 = new_from_charset_tokenizer_o("[A-Za-z\\xc0-\\xd6\\xd8-\\xf6\\xf8-\\xff]");
  uint8_t map[256];
  tokenizers() {
    for (int b = 0; b < 256; ++b) map[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
};
tokenizers& toks() {
  static tokenizers t;
  return t;
}

int32_t base_language(int32_t id) { return id > 143 && id < 285 ? id - 142 : id; }

int32_t two_pass(const language_id* m, bool variants, float confidence, const std::string& text) {
  int32_t flag = 0, status = 0, mixed = 0, second = 0;
  uint32_t segments = 0;
  tokenizers& t = toks();
  return identify_language(text.c_str(), m, variants ? t.latin1 : t.utf8,
                           variants ? t.utf8 : nullptr, t.map, 10, IDENTIFY_DEFAULT_WORDS,
                           confidence, &flag, &status, 0, 1, &mixed, &second, nullptr, 0, &segments,
                           nullptr, nullptr, nullptr);
}

const int32_t kCandidates[] = {2, 3, 4, 5, 1};

void report(const char* method, const std::vector<int32_t>& predicted) {
  const std::vector<document>& docs = documents();
  // VIZEV_BENCH_MISSES names a file that receives every miss of 20 words
  // or more (method, true and predicted language, text) for reading.
  if (const char* misses = std::getenv("VIZEV_BENCH_MISSES")) {
    if (FILE* f = std::fopen(misses, "a")) {
      for (size_t i = 0; i < docs.size(); ++i)
        if (docs[i].words >= 20 && base_language(predicted[i]) != docs[i].language)
          std::fprintf(f, "%s\t%d\t%d\t%s\n", method, docs[i].language, predicted[i],
                       docs[i].text.c_str());
      std::fclose(f);
    }
  }
  const char* names[] = {"en", "fr", "es", "de"};
  for (int min_words : {0, 20}) {
    std::map<int32_t, std::map<int32_t, int>> confusion;
    std::map<int32_t, int> total;
    for (size_t i = 0; i < docs.size(); ++i) {
      if (docs[i].words < min_words) continue;
      int32_t p = base_language(predicted[i]);
      if (p < 2 || p > 5) p = 0;
      ++confusion[docs[i].language][p];
      ++total[docs[i].language];
    }
    std::fprintf(
        stderr,
        "%s, documents of %d words or more:\n  true  docs  accuracy   en   fr   es   de  none\n",
        method, min_words);
    for (int32_t lang = 2; lang <= 5; ++lang) {
      auto& row = confusion[lang];
      std::fprintf(stderr, "  %-4s %5d   %6.2f%% %4d %4d %4d %4d %5d\n", names[lang - 2],
                   total[lang], total[lang] ? 100.0 * row[lang] / total[lang] : 0.0, row[2], row[3],
                   row[4], row[5], row[0]);
    }
  }
}

void BM_BuildModel(benchmark::State& state) {
  const bool variants = state.range(0) != 0;
  for (auto _ : state) {
    double seconds = 0;
    language_id* m = build_model(variants, &seconds);
    state.SetIterationTime(seconds);
    benchmark::DoNotOptimize(m);
    free_language_id(m, 0);
  }
}
BENCHMARK(BM_BuildModel)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_IdentifyTwoPass(benchmark::State& state) {
  const bool variants = state.range(0) != 0;
  const float confidence = static_cast<float>(state.range(1)) / 100.0f;
  const language_id* m = variants ? models().variants : models().utf8;
  const std::vector<document>& docs = documents();
  std::vector<int32_t> predicted(docs.size());
  for (auto _ : state)
    for (size_t i = 0; i < docs.size(); ++i)
      predicted[i] = two_pass(m, variants, confidence, docs[i].text);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * docs.size()));
  static std::map<int64_t, bool> reported;
  if (!reported[state.range(0) * 1000 + state.range(1)]) {
    reported[state.range(0) * 1000 + state.range(1)] = true;
    std::string name = std::string(variants ? "two-pass, variants model" : "two-pass, utf8 model") +
                       ", confidence " + std::to_string(confidence).substr(0, 4);
    report(name.c_str(), predicted);
  }
}
// Arguments: the model (0 utf8, 1 variants) and the confidence in per cent.
BENCHMARK(BM_IdentifyTwoPass)
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({0, 80})
    ->Unit(benchmark::kMillisecond);

void BM_IdentifyVote(benchmark::State& state) {
  language_id* m = models().utf8;
  m->tokenizer = toks().utf8;
  const std::vector<document>& docs = documents();
  std::vector<int32_t> predicted(docs.size());
  for (auto _ : state)
    for (size_t i = 0; i < docs.size(); ++i)
      predicted[i] = identify_language_of_text(docs[i].text.c_str(), kCandidates, m);
  m->tokenizer = nullptr;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * docs.size()));
  static bool reported = false;
  if (!reported) {
    reported = true;
    report("voting, utf8 model", predicted);
  }
}
BENCHMARK(BM_IdentifyVote)->Unit(benchmark::kMillisecond);

}  // namespace
