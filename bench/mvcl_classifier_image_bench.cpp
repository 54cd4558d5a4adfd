// Classifiers whose members are a compound table or an automaton, mapped
// from their memory images beside read from their stream form: the WordNet
// lemmas (wordnet-base; multi-word lemmas as word sequences) with the index
// of their part of speech as the value. Each is built once in the temporary
// folder and saved both ways.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/classifier_image.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/d_string.h"
#include "mvstd/os_util.h"
#include "mvstd/temp_file.h"

namespace {

// The constructor does the whole set-up and the destructor removes the folder. ok turns true only
// when both classifiers were built and saved in both forms; the benchmarks must test it before
// they use a path.
struct lemma_files {
  std::string dir, stream[2], image[2];
  uint64_t image_size[2] = {0, 0};
  bool ok = false;
  lemma_files() {
    // The map holds each lemma once and in sorted order, so the source file has no duplicate keys.
    std::map<std::string, int> pos;
    int part_index = 0;
    for (const char* part : {"noun", "verb", "adj", "adv"}) {
      // The index goes up before the file is opened, so a part of speech keeps its number, 1 to 4,
      // even if another part's file is absent.
      ++part_index;
      std::ifstream in(std::string("/usr/share/wordnet/index.") + part);
      std::string line;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ') continue;
        std::string w = line.substr(0, line.find(' '));
        // WordNet joins the words of a lemma with underscores; ice_cream becomes ice/cream, a
        // sequence of two words.
        for (char& c : w)
          if (c == '_') c = '/';
        // A comma separates key and value in the source file, so lemmas containing one are left
        // out. emplace keeps the first value: a word that is both noun and verb stays at 1.
        if (w.find(',') == std::string::npos) pos.emplace(w, part_index);
      }
    }
    // Without lemmas the constructor leaves before a folder exists: ok stays false, and the empty
    // dir tells the destructor that there is nothing to remove.
    if (pos.empty()) return;
    d_string* name = new_d_string(64);
    dir = temp_dir(name);
    free_d_string(name);
    const std::string src = dir + "/lemmas.txt";
    {
      std::ofstream out(src);
      for (const auto& [w, p] : pos) out << w << "," << p << "\n";
    }
    set_verbose_build(0);
    classifier* made[2] = {build_classifier_compounds(src.c_str(), '/', ','),
                           build_classifier_charsequ(src.c_str(), ',')};
    ok = true;
    for (int k = 0; k < 2; ++k) {
      stream[k] = dir + "/c" + std::to_string(k) + ".cl";
      image[k] = dir + "/c" + std::to_string(k) + ".image";
      // The chain stops at the first failure: a null classifier is not saved, and once k = 0 has
      // failed nothing is written for k = 1.
      ok = ok && made[k] && save_classifier(stream[k].c_str(), made[k]) &&
           create_mmapfile_classifier(made[k], image[k].c_str(), &image_size[k]);
      free_classifier(made[k], 0);
    }
  }
  ~lemma_files() {
    if (!dir.empty()) remove_dir(dir.c_str(), 1);
  }
};

// The first benchmark to call this pays for the build, outside its timed loop. The object lasts
// until the program exits, so the files are still there for the second benchmark.
lemma_files& files() {
  static lemma_files f;
  return f;
}

// Argument: 0 the compound table, 1 the automaton.
void BM_get_mmap_member_classifier(benchmark::State& state) {
  lemma_files& f = files();
  if (!f.ok) {
    state.SkipWithError("WordNet (wordnet-base) is not installed");
    return;
  }
  const auto k = static_cast<size_t>(state.range(0));
  // Each pass maps and releases the image without looking anything up, so the time holds no query
  // work. A mapped classifier is released with free_mmap_classifier, not with the free_classifier
  // used for a loaded one.
  for (auto _ : state) {
    classifier* c = get_mmap_classifier(f.image[k].c_str());
    benchmark::DoNotOptimize(c);
    free_mmap_classifier(c);
  }
  state.counters["image_MB"] = static_cast<double>(f.image_size[k]) / 1e6;
}
BENCHMARK(BM_get_mmap_member_classifier)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void BM_load_member_classifier_stream(benchmark::State& state) {
  lemma_files& f = files();
  if (!f.ok) {
    state.SkipWithError("WordNet (wordnet-base) is not installed");
    return;
  }
  // The same index picks the stream saved from the same classifier as the image, so rows with
  // equal arguments can be compared.
  const auto k = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    classifier* c = load_classifier(f.stream[k].c_str());
    benchmark::DoNotOptimize(c);
    free_classifier(c, 0);
  }
}
BENCHMARK(BM_load_member_classifier_stream)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
