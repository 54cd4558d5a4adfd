// Thesaurus of the WordNet noun and verb synsets (one colon line per
// synset): load time of the text form and of the compiled form (coded text
// in memory or read from its file on demand), and lookups per second.
// VIZEV_WORDNET_DIR overrides /usr/share/wordnet.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvthsrs/text_o/text_o.h"
#include "mvthsrs/thesaurus/thesaurus.h"

namespace {

// Both benchmarks draw on one record that files() builds on first use: the text form, the compiled
// form made from it and the lookup keys. ok turns true only after the compiled file has been
// written and closed, so a benchmark that finds it false skips before it touches a path or a key.
// load() then turns a form number into a thesaurus, which the caller frees.
struct wordnet_files {
  std::string text_path;
  std::string compiled_path;
  std::vector<std::string> words;  // keys to look up
  bool ok = false;
};

const wordnet_files& files() {
  static wordnet_files f = [] {
    wordnet_files w;
    const char* env = std::getenv("VIZEV_WORDNET_DIR");
    const std::string dir = env != nullptr ? env : "/usr/share/wordnet";
    const std::string tmp = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    w.text_path = tmp + "/mvthsrs_bench_" + std::to_string(getpid()) + ".txt";
    w.compiled_path = w.text_path + ".thes";
    std::ofstream out(w.text_path);
    for (const char* name : {"data.noun", "data.verb"}) {
      std::ifstream in(dir + "/" + name);
      std::string line;
      while (std::getline(in, line)) {
        // WordNet data files open with licence lines that start with a space; synset lines start
        // with their offset.
        if (line.empty() || line[0] == ' ') continue;
        std::istringstream fields(line);
        std::string offset, lex, type, count, word, id, colon;
        fields >> offset >> lex >> type >> count;
        // The word count in a synset line is hexadecimal: "0a" means 10 words.
        const unsigned long n = std::stoul(count, nullptr, 16);
        for (unsigned long i = 0; i < n && fields >> word >> id; ++i) {
          // Each word is followed by an id that is read and dropped. A synset holding dog and
          // domestic_dog becomes "dog:domestic_dog".
          colon += (colon.empty() ? "" : ":") + word;
          // A synset of one word still gets its line in the text form, but gives no lookup key. A
          // word found in several larger synsets is kept once for each.
          if (n > 1) w.words.push_back(word);
        }
        out << colon << "\n";
      }
    }
    // The stream must be closed before the load below, which opens the file by path and would
    // otherwise miss text still in the buffer.
    out.close();
    thesaurus* t = load_extended_thesaurus(nullptr, w.text_path.c_str());
    if (t == nullptr || w.words.empty()) return w;
    thesaurus* c = compile_thesaurus(extended_entries_thesaurus(t), '|', '\n', nullptr);
    free_thesaurus(t);
    FILE* out_file = std::fopen(w.compiled_path.c_str(), "wb");
    write_u32(out_file, 106);
    w.ok = c != nullptr && write_thesaurus(out_file, c) == 1 && close_checked_file(out_file) == 1;
    free_thesaurus(c);
    std::mt19937 rng(7);
    std::shuffle(w.words.begin(), w.words.end(), rng);
    // Cutting after the shuffle keeps a sample of nouns and verbs; cutting first would keep the
    // front of the noun file. The seed is fixed, so runs on the same data use the same keys.
    w.words.resize(std::min<size_t>(w.words.size(), 100000));
    std::atexit([] {
      std::remove(files().text_path.c_str());
      std::remove(files().compiled_path.c_str());
    });
    return w;
  }();
  return f;
}

// Form 0 is the text, 1 the compiled file, 2 the compiled file with streamed texts.
thesaurus* load(int form) {
  const wordnet_files& w = files();
  if (form == 0) return load_extended_thesaurus(nullptr, w.text_path.c_str());
  use_streamed_texts(form == 2);
  thesaurus* t = load_thesaurus(w.compiled_path.c_str());
  // Streaming is switched on only around the load, so a form 2 run leaves nothing set for later
  // loads.
  use_streamed_texts(0);
  return t;
}

const char* form_name(int form) {
  return form == 0 ? "text" : form == 1 ? "compiled" : "compiled_streamed";
}

void BM_Load(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0));
  // This first call to files() does the building, ahead of the timed loop. The loop itself covers
  // both loading and freeing.
  if (!files().ok) {
    state.SkipWithError("WordNet files missing");
    return;
  }
  for (auto _ : state) {
    thesaurus* t = load(form);
    benchmark::DoNotOptimize(t);
    free_thesaurus(t);
  }
  state.SetLabel(form_name(form));
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0));
  if (!files().ok) {
    state.SkipWithError("WordNet files missing");
    return;
  }
  // Loaded once outside the loop, so only lookups are timed; the result string r is reused by all
  // of them.
  thesaurus* t = load(form);
  d_string* r = new_d_string(256);
  const std::vector<std::string>& words = files().words;
  size_t i = 0;
  uint64_t found = 0;
  for (auto _ : state) {
    found += lookup_thesaurus(r, words[i].c_str(), t);
    // Wraps round the keys. The index is valid from the start because ok implies at least one key.
    if (++i == words.size()) i = 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(form_name(form));
  free_d_string(r);
  free_thesaurus(t);
}
BENCHMARK(BM_Lookup)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
