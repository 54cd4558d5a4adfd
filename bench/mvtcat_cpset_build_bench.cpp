// The concept set build: a configuration of 50,000 classifier keys
// (WordNet lemmas of Debian's wordnet-base, split over four classifier
// concepts by part of speech) and a parent concept, built into a concept
// set (configuration, intermediate pattern configuration, merged
// classifier, names and hierarchy).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mvtcat/concepts/concepts.h"
#include "mvtcat/cpset/concepts_build.h"

namespace {

constexpr uint32_t kKeys = 50000;

std::string temp(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/mvtcat_cpset_build_bench_" + name;
}

// Up to kKeys lemmas of the four index files, one classifier file per part
// of speech; the paths of the files written.
std::vector<std::string> lemma_files() {
  std::vector<std::string> out;
  uint32_t keys = 0;
  for (const char* pos : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(std::string("/usr/share/wordnet/index.") + pos);
    const std::string path = temp(std::string(pos) + ".txt");
    std::ofstream file(path);
    std::string line;
    while (keys < kKeys && std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;
      std::string lemma = line.substr(0, line.find(' '));
      for (char& c : lemma)
        if (c == '_') c = ' ';
      if (lemma.find(',') != std::string::npos) continue;
      file << lemma << "," << pos << "\n";
      ++keys;
    }
    out.push_back(path);
  }
  return out;
}

void BM_Build50000LemmaKeys(benchmark::State& state) {
  const std::vector<std::string> files = lemma_files();
  const std::string config = temp("config.txt");
  {
    std::ofstream c(config);
    c << "TAGGER=\nLEXSYNTAX=\nCONCEPT=Word:CLASSIFIER:" << files[0] << "\n";
    const char* names[] = {"Word/Noun", "Word/Verb", "Word/Adjective", "Word/Adverb"};
    for (size_t i = 0; i < files.size(); ++i)
      c << "CONCEPT=" << names[i] << ":CLASSIFIER:" << files[i] << "\n";
  }
  const std::string prefix = temp("set");
  uint32_t concepts_built = 0;
  for (auto _ : state) {
    concepts* set = build_simple_concepts(config.c_str(), prefix.c_str());
    if (set == nullptr) {
      state.SkipWithError("the build failed");
      break;
    }
    concepts_built = get_nb_concepts(set);
    free_concepts(set, 0);
  }
  state.counters["concepts"] = concepts_built;
  state.counters["keys"] = kKeys;
  for (const std::string& f : files) std::remove(f.c_str());
  std::remove(config.c_str());
  std::remove((prefix + ".config").c_str());
}
BENCHMARK(BM_Build50000LemmaKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
