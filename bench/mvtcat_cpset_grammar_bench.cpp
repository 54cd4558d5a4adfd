// Pattern matching with grammar levels: a concept set built from a
// configuration with the English tagger (en.utf8.std.htagger of the build's
// resources), a lexical syntax of one token, a classifier of WordNet's
// location lemmas (Debian wordnet-base), two level-1 grammars over it and a
// relation with two arguments, run over the WordNet glosses of examples/
// (one document a line). Counts documents per second and matches.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_match.h"

namespace {

// Builds a small concept set from files it writes itself and times matching it against a list of
// glosses. The lexical syntax, the place names, three grammars and the configuration go to
// temporary paths, and the configuration ties them together by path, so all must be written before
// the build. One context, one match list and one work area then serve all documents in all passes.
// Match and document totals run across the passes and become the reported counters.
std::string temp(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/mvtcat_cpset_grammar_bench_" + name;
}

// The temporary stream closes when the statement ends, so the file is complete on return. A failed
// open is not reported here; it surfaces later, when the file is read.
void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The lexical syntax "##" then "?" saved as an automaton file.
bool lex_syntax(const std::string& path) {
  alph_o* a = new_string_alph_o(16);
  FSOBJECT* f = new_fso_of_alphabets(1, &a, 1);
  if (f == nullptr) return false;
  // Three states form a single path, 0 to 1 on "##" and 1 to 2 on "?", with state 2 marked as its
  // end. Each label is passed as a symbol id followed by 0.
  for (int i = 0; i < 3; ++i) f->addState(f);
  f->setStateType(f, 2, 5);
  uint32_t separator[2] = {find_or_add_alph_o(a, "##"), 0};
  uint32_t any[2] = {find_or_add_alph_o(a, "?"), 0};
  f->addTrans(f, 0, separator, 1);
  f->addTrans(f, 1, any, 2);
  // The result is held back so that the automaton is freed whether or not the save worked.
  const int ok = save_fso(path.c_str(), f);
  free_fso(f);
  return ok == 1;
}

// WordNet's location lemmas (lexicographer file 15), lower case, words
// joined by "/".
std::string location_keys() {
  std::ifstream in("/usr/share/wordnet/data.noun");
  std::string out, line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string offset, lexfile, type, word;
    // Lines starting with a space are the licence header. std::hex is set for the word count that
    // follows, which WordNet writes in hexadecimal: "0a" means 10 words.
    if (line.empty() || line[0] == ' ' || !(f >> offset >> lexfile >> type >> std::hex)) continue;
    unsigned words = 0;
    if (lexfile != "15" || !(f >> words)) continue;
    for (unsigned k = 0; k < words && (f >> word); ++k) {
      std::string lex_id, key;
      // A lex id follows each word and has to be consumed, or it would be read as the next word.
      f >> lex_id;
      // A digit, full stop, hyphen or apostrophe rejects the whole word. "New_York" becomes the
      // line "new/york," while "St._Louis" is left out.
      bool letters = true;
      for (char c : word) {
        if (c == '_')
          key += '/';
        else if (std::isalpha(static_cast<unsigned char>(c)))
          key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else
          letters = false;
      }
      if (letters) out += key + ",\n";
    }
  }
  return out;
}

void BM_GrammarLevelsOverGlosses(benchmark::State& state) {
  const std::string tagger = std::string(VIZEV_RESOURCE_DIR) + "/en.utf8.std.htagger";
  std::vector<std::string> documents;
  {
    std::ifstream in(std::string(VIZEV_SOURCE_DIR) + "/examples/wordnet-glosses.csv");
    std::string line;
    while (std::getline(in, line)) documents.push_back(line);
  }
  const std::string keys = location_keys();
  // The tests run in order, so the lexical syntax file is written only once glosses and keys are
  // known to exist.
  if (documents.empty() || keys.empty() || !lex_syntax(temp("lex.fso"))) {
    state.SkipWithError("no glosses, WordNet data or lexical syntax");
    return;
  }
  put(temp("places.txt"), keys);
  // The grammars refer to the classifier concept as !City. Given the key "paris", Trip is meant
  // for "to Paris" or "from Paris", and Near for a token followed by "of Paris".
  put(temp("trip.gram"), "#ROOT *Trip\n*Trip = to !City\n*Trip = from !City\n");
  put(temp("near.gram"), "#ROOT *Near\n*Near = ? of !City\n");
  // A and B are rules of this grammar and also the argument names listed after the path in the
  // RELATION line, so the two places must agree.
  put(temp("link.gram"), "#ROOT *Link\n*Link = *A and *B\n*A = !City\n*B = !City\n");
  put(temp("set.cfg"), "TAGGER=" + tagger + "\nLEXSYNTAX=" + temp("lex.fso") +
                           "\nCONCEPT=City:CLASSIFIER:" + temp("places.txt") +
                           "\nCONCEPT=Trip:GRAMMAR:" + temp("trip.gram") +
                           "\nCONCEPT=Near:GRAMMAR:" + temp("near.gram") +
                           "\nRELATION=Link:GRAMMAR:" + temp("link.gram") + ":A,B\n");
  concepts* set = build_simple_concepts(temp("set.cfg").c_str(), temp("set").c_str());
  if (set == nullptr) {
    state.SkipWithError("the concept set did not build");
    return;
  }
  tx_context* ctx = new_tx_context();
  mcat_work* list = new_mcat_work();
  ling_work_context* work = new_ling_work_context();
  uint64_t matches = 0, runs = 0;
  for (auto _ : state) {
    for (const std::string& d : documents) {
      matches += static_cast<uint64_t>(match_tx_data(list, d.c_str(), set->tx_data_, ctx, work));
      ++runs;
    }
  }
  // runs already covers all passes, so a plain rate is right here; with two iterations it is twice
  // the number of glosses.
  state.counters["documents/s"] =
      benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
  state.counters["matches/document"] = runs != 0 ? static_cast<double>(matches) / runs : 0.0;
  free_ling_work_context(work, 0);
  free_mcat_work(list, 0);
  free_tx_context(ctx, ctx->owner);
  free_concepts(set, 0);
  // set.config is not written by this function directly; its name comes from the prefix
  // temp("set") given to the build.
  for (const char* f :
       {"lex.fso", "places.txt", "trip.gram", "near.gram", "link.gram", "set.cfg", "set.config"})
    std::remove(temp(f).c_str());
}
BENCHMARK(BM_GrammarLevelsOverGlosses)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
