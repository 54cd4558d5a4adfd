// Building the pattern segmenter from jieba's dictionary (Debian package
// python3-jieba) with a number expression and a tag grammar, and
// segmenting chunks of zh.txt (VIZEV_CORPUS_DIR) with it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_build.h"
#include "mvstd/d_string.h"
#include "mvstd/os_util.h"
#include "mvstd/temp_file.h"

namespace {

struct sources {
  std::string dir, dict, regex, grammar;
  bool ok = false;
  sources() {
    std::ifstream in("/usr/lib/python3/dist-packages/jieba/dict.txt");
    if (!in) return;
    d_string* name = new_d_string(64);
    dir = temp_dir(name);
    free_d_string(name);
    dict = dir + "/dict.txt";
    regex = dir + "/regex.txt";
    grammar = dir + "/grammar.txt";
    std::ofstream out(dict);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string word, freq, tag;
      if ((l >> word >> freq >> tag) && word.find_first_of(",/") == std::string::npos)
        out << word << "," << word << "/" << tag << "\n";
    }
    std::ofstream(regex) << "/m,[0-9]+\n";
    std::ofstream(grammar) << "(?:[a-zA-Z]+/)+\n";
    ok = true;
  }
  ~sources() {
    if (!dir.empty()) remove_dir(dir.c_str(), 1);
  }
};

void BM_build_pattern_mdic_o(benchmark::State& state) {
  sources s;
  if (!s.ok) {
    state.SkipWithError("jieba's dictionary is not installed");
    return;
  }
  for (auto _ : state) {
    mdic_o* o = build_pattern_mdic_o(s.dict.c_str(), s.regex.c_str(), nullptr, s.grammar.c_str(),
                                     s.dir.c_str());
    benchmark::DoNotOptimize(o);
    free_mdic_o(o);
  }
}
BENCHMARK(BM_build_pattern_mdic_o)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
