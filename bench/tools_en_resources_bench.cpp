// The English resources: tagging throughput (sentence splitting, word
// tokenizing, dictionary lookup, contextual rules, lemmas) over the held-out
// corpus text, and the time of one resource build.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "en_corpus.h"
#include "en_tagging.h"

// POSIX leaves the declaration of environ to the program; posix_spawn below passes it on so that
// the builder inherits this environment.
extern char** environ;

namespace {

// The held-out documents as plain text, one sentence per line.
const std::string& held_out_text() {
  // The corpus is read once, on the first call, and later calls share the result.
  static const std::string text = [] {
    std::string t;
    const auto docs = en_resources::read_brown(EN_BROWN_DIR);
    for (size_t d = 0; d < docs.size(); ++d) {
      if (!en_resources::held_out(d)) continue;
      for (const auto& s : docs[d].sentences) {
        for (const auto& w : s) t += w.word + " ";
        t += "\n";
      }
    }
    return t;
  }();
  return text;
}

void BM_EnglishTagText(benchmark::State& state) {
  // Static, so that the resources are loaded once for all three text sizes and stay out of the
  // timed loop.
  static en_resources::english_tagger tagger(EN_RESOURCE_DIR);
  if (!tagger.ok()) {
    state.SkipWithError("the English resources are not built");
    return;
  }
  const std::string& all = held_out_text();
  // substr stops at the end of the corpus, so the text may be shorter than the argument. The byte
  // rate below therefore uses text.size().
  const std::string text = all.substr(0, static_cast<size_t>(state.range(0)));
  size_t tokens = 0;
  for (auto _ : state) {
    const auto out = tagger.tag_text(text);
    // The count runs over all iterations, which is what a kIsRate counter needs, as it divides by
    // the total time.
    for (const auto& s : out) tokens += s.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnglishTagText)->Arg(10000)->Arg(100000)->Arg(600000)->Unit(benchmark::kMillisecond);

void BM_EnglishResourceBuild(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/en_bench_XXXXXX";
  // mkdtemp replaces the six X characters in place, so dir holds the real folder name from here on
  // and must be copied into args only afterwards.
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::vector<std::string> args = {
      EN_BUILDER, EN_BROWN_DIR, EN_WORDNET_DIR, EN_WORD_LIST, EN_STOPWORDS, EN_UNICODE_DATA, dir};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must not change or move while argv is in use.
  // The list must end with a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Starting at 1 makes a failed spawn count as a failed build, since waitpid then never sets
    // the status.
    int status = 1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
      waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) state.SkipWithError("the resource build failed");
  }
  // rmdir removes only an empty folder, so the outputs go first; a file that was not produced is
  // simply passed over.
  for (const char* name : {"en.utf8.tkzo", "en.utf8.stkzo", "en.utf8.std.htagger",
                           "en.utf8.AnaInfTagFas.mdic", "en.stoplist.txt"})
    std::remove((dir + "/" + name).c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_EnglishResourceBuild)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
