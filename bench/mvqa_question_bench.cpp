// Question answering: compiling a synonym dictionary of 10,000 entries
// (1,000 groups of ten wordings), parsing a question against the fixture
// dictionary, and compiling the EXACT and SCRAMBLE patterns of a ten-word
// question (determinize, union, minimize, trim); loading a question-type
// dictionary with its question rules, and preparing a question through it
// (facts, slots, constraint, the instantiated template).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fsobject.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_templates.h"
#include "mvqa/question_lei.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_question.h"
#include "mvqa/tests/kqd_fixture.h"
#include "mvqa/tests/qa_fixture.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts.h"

namespace {

// Five benchmarks time the compile, parse, load and prepare calls, and set up their dictionaries,
// term tables and files before the timed loop. The two syndic benchmarks share one directory from
// temp_dir, so each removes its own files and then the directory when it ends. Where quiet is
// installed through set_p_diag, nullptr is put back right after the loop, so the handler does not
// stay in force for later benchmarks.
void quiet(const char*) {}

// A word of letters for a number (a last digit of a phrase word is an index
// number, not part of the word).
std::string letters(int n) {
  std::string out;
  // Base 26 with the lowest digit first: 7 gives "h", 26 gives "ab". The do loop makes 0 give "a"
  // instead of an empty string. n must not be negative, or the character falls below 'a'.
  do {
    out += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return out;
}

std::string temp_dir() {
  // The name depends on the process id alone, so each call in one run returns the same path;
  // mkdir's result is ignored because the directory may already exist.
  std::string dir = "/tmp/mvqa_bench_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

void BM_CompileSyndic(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string dir = temp_dir();
  std::string source;
  for (int i = 0; i < entries; ++i) {
    // Ten consecutive entries share g and differ only in the w word. For i = 27, g = 2 and k = 7,
    // so the line starts "who wh is <PERSON> gc" and its second field is "<PERSON> is who gc".
    const int g = i / 10, k = i % 10;
    source += "who w" + letters(k) + " is <PERSON> g" + letters(g) + ";<PERSON> is who g" +
              letters(g) + ";WHO;n;[who:AFF]\n";
  }
  qa_fixture::write_text(dir + "/src", source);
  qa_fixture::write_text(dir + "/elide", "the\n");
  // One concept set serves all iterations, so its construction is not timed; it is freed only
  // after the last dictionary built on it is gone.
  concepts* set = qa_fixture::tagger_concepts();
  for (auto _ : state) {
    syndic* dict = build_syndic(set, (dir + "/src").c_str(), (dir + "/elide").c_str());
    if (dict == nullptr) state.SkipWithError("build failed");
    free_syndic(dict, 0);
  }
  // Counts entries, not builds, so the reported rate is dictionary entries compiled per second.
  state.SetItemsProcessed(state.iterations() * entries);
  free_concepts(set, 0);
  // rmdir succeeds only on an empty directory, so both files have to go first.
  std::remove((dir + "/src").c_str());
  std::remove((dir + "/elide").c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_CompileSyndic)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseQuestion(benchmark::State& state) {
  const std::string dir = temp_dir();
  qa_fixture::collection c = qa_fixture::make_collection(dir);
  syndic* dict = load_syndic(c.path("qa.syndic").c_str());
  if (dict == nullptr) {
    state.SkipWithError("no dictionary");
    return;
  }
  // The question and the work area are created once and reused by every pass, which keeps their
  // allocation out of the figure.
  syndic_question* q = new_syndic_question();
  syndic_work* work = new_syndic_work();
  set_p_diag(quiet);
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_syndic(q, "where is the new york", dict, work));
    // Works on the q that parse_syndic has just handled, so the order of the two calls matters and
    // both are in the measured time.
    generate_equic_syndic(q, dict, 1, work);
  }
  set_p_diag(nullptr);
  free_syndic_work(work, 0);
  free_syndic_question(q, 0);
  free_syndic(dict, 0);
  // This list must name every file left in the directory; if the fixture gains a file that is not
  // added here, rmdir fails and the directory stays behind.
  for (const char* f : {"qa.noise", "qa.qpattern", "qpattern.cm", "tkzo.bin", "qa.concepts",
                        "syndic.src", "syndic.elide", "qa.syndic"})
    std::remove(c.path(f).c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_ParseQuestion)->Unit(benchmark::kMicrosecond);

void BM_CompileTenWordPatterns(benchmark::State& state) {
  alph_o* terms = new_string_alph_o(100);
  // Takes a reference for this function, which release_alph_o gives back at the end.
  ++terms->refcount;
  std::vector<uint32_t> kinds;
  std::string exact = "EXACT[", scramble = "SCRAMBLE[<WHO,1>";
  auto add = [&](const std::string& text, uint32_t kind) {
    const uint32_t id = terms->find_or_add(terms, text.c_str());
    // kinds is indexed by term id. Growing it to id + 1 fills any gap with MV_NONE, and adding a
    // text again only overwrites its kind.
    if (kinds.size() <= id) kinds.resize(id + 1, MV_NONE);
    kinds[id] = kind;
  };
  add("?", QA_KIND_IGNORED_FIRST);
  add("WHO", QA_KIND_CONCEPT);
  for (int i = 0; i < 10; ++i) {
    const std::string w = "word" + std::to_string(i);
    add(w, static_cast<uint32_t>(i));
    add(w + "s", static_cast<uint32_t>(100 + i));
    // Words 2, 5 and 8 become optional alternatives with "?", so the text begins
    // word0/word1/(word2,?)/word3. The scramble text instead accepts each word or its form with
    // "s", as in (<word0,0>|<word0s,0>).
    exact += (i > 0 ? "/" : "") + (i % 3 == 2 ? "(" + w + ",?)" : w);
    scramble += ",(<" + w + ",0>|<" + w + "s,0>)";
  }
  exact += "|WHO_/word1/word2][s/<V:be>/is,are,am,were,was]";
  scramble += "]";
  qa_vocabulary v;
  v.terms = terms;
  // Points into the vector's storage, so add must not be called after this: a resize could move
  // the kinds and leave v with a stale pointer.
  v.kinds = kinds.data();
  v.nb_kinds = static_cast<uint32_t>(kinds.size());
  qa_pattern* pattern = new_qa_pattern();
  pattern->pattern_text = exact;
  pattern->second_pattern_text = scramble;
  pattern->has_second_pattern = 1;
  set_p_diag(quiet);
  for (auto _ : state) {
    // The two texts are set once before the loop, so each pass depends on the reset leaving them
    // in place while it clears the way for a new compile.
    reset_qa_pattern(pattern);
    compile_qa_pattern(pattern, &v);
    benchmark::DoNotOptimize(pattern->match_fso);
  }
  set_p_diag(nullptr);
  // Read from the last compile and before the pattern is freed; a missing match_fso is reported as
  // 0 states.
  state.counters["states"] = pattern->match_fso != nullptr ? pattern->match_fso->nb_states : 0;
  free_qa_pattern(pattern, 0);
  release_alph_o(terms, 0);
}
BENCHMARK(BM_CompileTenWordPatterns)->Unit(benchmark::kMicrosecond);

void BM_LoadKqd(benchmark::State& state) {
  kqd_fixture::dictionary_files fs;
  const std::string path = fs.rules.path("kqd");
  // The dictionary is saved once, untimed, and the loop then loads that same file again and again.
  if (!save_kqd(path.c_str(), fs.config.c_str())) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    kqd* dict = load_kqd(path.c_str());
    if (dict == nullptr) state.SkipWithError("load failed");
    free_kqd(dict, 0);
  }
}
BENCHMARK(BM_LoadKqd)->Unit(benchmark::kMicrosecond);

void BM_PredicateTemplate(benchmark::State& state) {
  kqd_fixture::dictionary_files fs;
  kqd* dict = build_kqd(fs.config.c_str());
  question_lei* lei = new_question_lei();
  qa_state* qs = new_qa_state();
  if (dict == nullptr || lei == nullptr) {
    state.SkipWithError("no dictionary");
  } else {
    // Done once before timing, as lei is shared by all the passes.
    kqd_fixture::fold_case(lei);
    for (auto _ : state) {
      qs->question = "Who does John Smith work for?";
      // Set again on each pass because the call changes it: success is read as 2, so starting from
      // 3 keeps a 2 left by the previous pass from being taken for a new success.
      qs->status = 3;
      apply_predicate_template(qs, dict, lei);
      if (qs->status != 2) state.SkipWithError("no pattern");
      benchmark::DoNotOptimize(qs->pattern->pattern_text.data());
    }
  }
  free_qa_state(qs, 0);
  free_question_lei(lei, 0);
  free_kqd(dict, 0);
}
BENCHMARK(BM_PredicateTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace
