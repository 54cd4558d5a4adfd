// LXSCORE through the host's DATA step: rows scored per second for texts of
// about 2 KB against a projection of k = 100 factors over the terms of a
// TERMSIFT run. Needs QELROOT (English resources) and the built modules
// (QEL_MODULE_DIR, or the build's lib folder); without QELROOT the benchmark
// is skipped.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "job.h"
#include "session.h"

namespace {

// Generates random English-like texts, runs host jobs that turn a small training set into term and
// configuration tables, writes a random projection over those terms, and times a DATA step that
// scores the larger text set. The stages depend on each other in that order: the projection is
// built from work.k, and the scoring step reads work.texts, work.cfg and work.proj. Data passes
// between this code and the host as temporary CSV files, which are removed at the end.
const char* const kWords[] = {
    "the",    "of",      "and",   "a",       "to",     "in",     "is",      "was",    "he",
    "for",    "it",      "with",  "as",      "his",    "on",     "be",      "dog",    "dogs",
    "cat",    "cats",    "house", "houses",  "tree",   "trees",  "river",   "rivers", "city",
    "cities", "run",     "runs",  "running", "walked", "walks",  "sleep",   "sleeps", "reads",
    "wrote",  "written", "small", "smaller", "large",  "larger", "quickly", "slowly", "green",
    "red",    "old",     "new",   "first",   "last",   "market", "storm",   "rain",   "valley",
    "shares", "price",   "music", "garden",  "window", "bread"};

// mkstemp replaces the six X's in place and creates the file, so the name is already taken when it
// is returned. Only the descriptor is closed; the caller removes the file. Returns an empty string
// on failure.
std::string temp_path(const char* stem) {
  const char* t = getenv("TMPDIR");
  std::string path = std::string(t && *t ? t : "/tmp") + "/" + stem + "XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  return path;
}

// `n` documents of about `bytes` bytes from a Zipf-like vocabulary.
std::string write_texts(int64_t n, size_t bytes, unsigned seed) {
  std::string path = temp_path("lxsbench");
  std::ofstream out(path);
  std::mt19937 rng(seed);
  out << "text\n";
  for (int64_t d = 0; d < n; ++d) {
    std::string doc;
    // The length is tested before a word is added, so a text overshoots a little. One turn adds at
    // most 9 bytes (blank, 7-letter word, full stop): for 2048 the text ends at 2056 at most, 2057
    // with the last full stop, which fits the char(2100) column.
    while (doc.size() < bytes) {
      double u = std::uniform_real_distribution<double>(0, 1)(rng);
      // Squaring u favours the front of the list: with 60 words, u = 0.5 gives index 15, so half
      // of the draws fall on the first 15 words.
      doc += (doc.empty() ? "" : " ") +
             std::string(kWords[static_cast<size_t>(std::size(kWords) * u * u)]);
      if (std::uniform_int_distribution<int>(0, 12)(rng) == 0) doc += ".";
    }
    out << doc << ".\n";
  }
  return path;
}

void BM_LxscoreRows(benchmark::State& state) {
  if (!getenv("QELROOT")) {
    state.SkipWithError("QELROOT is not set: no English resources");
    return;
  }
  const int64_t n = state.range(0);
  const int k = 100;
  qel::session s;
  s.log.capture(false, true);
  const char* dir = getenv("QEL_MODULE_DIR");
  s.module_dir = dir && *dir ? dir : QEL_BENCH_MODULE_DIR;
  std::string train = write_texts(200, 400, 3), texts = write_texts(n, 2048, 5);
  qel::run_job_text(
      s, "proc import file=\"" + train +
             "\" out=work.train types=\"text=char(2000)\"; run;"
             "proc import file=\"" +
             texts +
             "\" out=work.texts types=\"text=char(2100)\"; run;"
             "proc termsift data=work.train out=work.o key=work.k config=work.cfg stemming=yes"
             " tagging=yes; var text; run;");
  // The projection: every term of the key table with k random factors.
  std::string proj = temp_path("lxsproj");
  {
    // This scope closes the reader and flushes the CSV before the import below reads it.
    std::string err;
    qel::ds_name key;
    qel::parse_ds_name("work.k", key);
    auto r = s.store.open_read(key, &err);
    std::ofstream out(proj);
    out << "TERM,ROLE,KEY,PARENT,WEIGHT";
    for (int i = 1; i <= k; ++i) out << ",_COL_" << i;
    out << "\n";
    std::mt19937 rng(11);
    std::normal_distribution<double> g;
    size_t term = 0, role = 0, num = 0, parent = 0;
    // Finds the columns by name, in lower or upper case, rather than relying on their order in the
    // key table.
    for (size_t i = 0; r && i < r->vars().size(); ++i) {
      std::string v = r->vars()[i].name;
      if (v == "term" || v == "TERM") term = i;
      if (v == "role" || v == "ROLE") role = i;
      if (v == "key" || v == "KEY") num = i;
      if (v == "parent" || v == "PARENT") parent = i;
    }
    while (r && r->next()) {
      out << r->raw_text(term) << "," << r->raw_text(role) << "," << r->number(num) << ",";
      // A missing parent becomes an empty field, which keeps the later columns in place.
      if (!r->is_missing(parent)) out << r->number(parent);
      out << ",1";
      for (int i = 0; i < k; ++i) out << "," << g(rng);
      out << "\n";
    }
  }
  qel::run_job_text(s, "proc import file=\"" + proj +
                           "\" out=work.proj types=\"TERM=char(40),ROLE=char(12)\"; run;");
  // The 100 here, in the array and in the call, must equal k, and the prefix must match the _COL_1
  // to _COL_100 headers written above.
  std::string step =
      "data work.scores; set work.texts; array f[100] s1-s100;"
      " rc = lxscore(text, \"work.cfg\", \"work.proj\", 100, \"LOG\", \"_COL_\", f{1}); run;";
  for (auto _ : state)
    if (qel::run_job_text(s, step) != 0) state.SkipWithError("the step failed");
  // The rate counts n rows per iteration: 1000 rows in 2 seconds show as 500.
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  for (const std::string& f : {train, texts, proj}) std::remove(f.c_str());
}
BENCHMARK(BM_LxscoreRows)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
