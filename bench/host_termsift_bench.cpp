// A TERMSIFT step through the host over generated collections: documents/s
// and the peak resident size across collection sizes (the per-document
// trees are emptied after each document, so the peak should not grow with
// the number of documents beyond the term table itself). With QELROOT set
// to a resource folder the real English text front runs (tagging and
// stemming); without it the step is skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "binding.h"
#include "job.h"
#include "module_loader.h"
#include "session.h"
#include "termsift_run.h"

QEL_DEFINE_MODULE("tsbench1", termsift_main, 3, 0x00020529)

namespace {

struct quiet : qel::session {
  quiet() {
    log.capture(false, true);
    qel::register_builtin_module("tsbench1", &mcn_main);
    map_procedure("TERMSIFT", "tsbench1");
    load_module("tsbench1");
  }
};

// A CSV of `n` documents of about 40 words from a Zipf-like vocabulary.
std::string write_collection(int64_t n) {
  static const char* const kWords[] = {
      "the",    "of",      "and",   "a",       "to",     "in",     "is",      "was",    "he",
      "for",    "it",      "with",  "as",      "his",    "on",     "be",      "dog",    "dogs",
      "cat",    "cats",    "house", "houses",  "tree",   "trees",  "river",   "rivers", "city",
      "cities", "run",     "runs",  "running", "walked", "walks",  "sleep",   "sleeps", "reads",
      "wrote",  "written", "small", "smaller", "large",  "larger", "quickly", "slowly", "green",
      "red",    "old",     "new",   "first",   "last"};
  const char* t = getenv("TMPDIR");
  std::string path = std::string(t && *t ? t : "/tmp") + "/tsbenchXXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  std::ofstream out(path);
  std::mt19937 rng(7);
  out << "text\n";
  for (int64_t d = 0; d < n; ++d) {
    for (int w = 0; w < 40; ++w) {
      double u = std::uniform_real_distribution<double>(0, 1)(rng);
      size_t k = static_cast<size_t>(std::size(kWords) * u * u);
      out << (w ? " " : "") << kWords[k];
    }
    out << ".\n";
  }
  return path;
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_TermsiftStep(benchmark::State& state) {
  if (!getenv("QELROOT")) {
    state.SkipWithError("QELROOT is not set: no English resources");
    return;
  }
  const int64_t n = state.range(0);
  std::string csv = write_collection(n);
  quiet s;
  qel::run_job_text(
      s, "proc import file=\"" + csv + "\" out=work.docs types=\"text=char(400)\"; run;");
  int64_t bytes = 0;
  for (auto _ : state) {
    int errors = qel::run_job_text(s,
                                   "proc termsift data=work.docs out=work.out key=work.key "
                                   "stemming=yes tagging=yes; var text; run;");
    if (errors) state.SkipWithError("the step failed");
    bytes += n * 250;
  }
  state.counters["docs/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
  state.SetBytesProcessed(bytes);
  std::remove(csv.c_str());
}
BENCHMARK(BM_TermsiftStep)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
