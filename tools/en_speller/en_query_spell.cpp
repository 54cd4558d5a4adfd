// The English query speller from the command line.
//
//   en_query_spell [DESCRIPTION]
//       one query a line on standard input, answered after a banner line
//       with, per query, "*" (nothing to correct), "# QUERY 0" (a word
//       without suggestion), or "& QUERY: CORRECTED" (the query with each
//       correction's best suggestion) followed by one line
//       "  WORDS: s1, s2, ..." per correction (its suggestions, best first,
//       case restored); each answer ends with an empty line;
//   en_query_spell --rate THREADS ROUNDS QUERIES [DESCRIPTION]
//       corrects the queries of the file (one a line) ROUNDS times in each of
//       THREADS threads, all sharing one query speller, and prints the
//       queries per second;
//   en_query_spell --load ROUNDS [DESCRIPTION]
//       loads the description ROUNDS times and prints the mean time.
//
// The description defaults to the one the build made (en.qspell). Queries
// are read and written in UTF-8 (the English speller works in ISO 8859-1).
// Every query selects the speller named "en". Exit status 0, or 1 when the
// description cannot be loaded or the output cannot be written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "latin1.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvstd/checked_file.h"

#ifndef EN_QUERY_SPELLER_FILE
#define EN_QUERY_SPELLER_FILE "en.qspell"
#endif

namespace {

struct caller {
  query_speller_context* ctx;
  query_speller_holder* holder;
  query_spelling* spelling;
  explicit caller(const query_speller* qs)
      : ctx(get_query_speller_context(qs)),
        holder(new_query_speller_holder()),
        spelling(new_query_spelling()) {
    match_special_dictionaries(ctx, "en", qs);
  }
  ~caller() {
    free_query_spelling(spelling, 0);
    free_query_speller_holder(holder, 0);
    free_query_speller_context(ctx, 0);
  }
  caller(const caller&) = delete;
  caller& operator=(const caller&) = delete;
};

query_speller* load(const char* path) {
  query_speller* qs = load_txt_query_speller(path);
  if (qs == nullptr) std::fprintf(stderr, "en_query_spell: cannot load %s\n", path);
  return qs;
}

int pipe_mode(const char* path) {
  query_speller* qs = load(path);
  if (qs == nullptr) return 1;
  caller c(qs);
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::printf("@(#) vizev en_query_spell 1.0 (%s)\n", path);
  std::string line, query, text, utf8, corrected;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, stdin) != nullptr) {
    line.assign(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (!en_speller::to_latin1(line, query)) {
      std::printf("# %s 0\n\n", line.c_str());
      continue;
    }
    correct_query(c.spelling, query.c_str(), qs, c.ctx, c.holder);
    corrected.clear();
    if (best_text_query_spelling(&corrected, query.c_str(), c.spelling) > 0) {
      en_speller::to_utf8(corrected.data(), corrected.size(), utf8);
      std::printf("& %s: %s\n", line.c_str(), utf8.c_str());
      for (uint32_t i = 0; i < nb_corrections_query_spelling(c.spelling); ++i) {
        const uint32_t m = count_tokens_query_spelling(c.spelling, i);
        if (m == 0 || !token_query_spelling(&text, i, c.spelling)) continue;
        en_speller::to_utf8(text.data(), text.size(), utf8);
        std::printf("  %s: ", utf8.c_str());
        for (uint32_t k = 0; k < m; ++k) {
          suggestion_query_spelling(&text, i, k, c.spelling);
          en_speller::to_utf8(text.data(), text.size(), utf8);
          if (k > 0) std::fputs(", ", stdout);
          std::fputs(utf8.c_str(), stdout);
        }
        std::fputs("\n", stdout);
      }
      std::fputs("\n", stdout);
    } else if (nb_unmatched_query_spelling(c.spelling) > 0) {
      std::printf("# %s 0\n\n", line.c_str());
    } else {
      std::fputs("*\n\n", stdout);
    }
  }
  const int ok = flush_checked_file(stdout);
  free_query_speller(qs, 0);
  return ok ? 0 : 1;
}

int rate_mode(int threads, int rounds, const char* queries_path, const char* path) {
  std::vector<std::string> queries;
  std::ifstream in(queries_path);
  for (std::string line, q; std::getline(in, line);)
    if (!line.empty() && en_speller::to_latin1(line, q)) queries.push_back(q);
  if (queries.empty()) {
    std::fprintf(stderr, "en_query_spell: no queries in %s\n", queries_path);
    return 1;
  }
  query_speller* qs = load(path);
  if (qs == nullptr) return 1;
  std::vector<uint64_t> corrections(static_cast<size_t>(threads), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      caller c(qs);
      for (int r = 0; r < rounds; ++r)
        for (const std::string& q : queries)
          corrections[static_cast<size_t>(t)] +=
              correct_query(c.spelling, q.c_str(), qs, c.ctx, c.holder);
    });
  for (std::thread& th : pool) th.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double total = static_cast<double>(queries.size()) * rounds * threads;
  std::printf("threads=%d queries=%.0f seconds=%.3f queries/s=%.0f corrections/query=%.3f\n",
              threads, total, seconds, total / seconds,
              static_cast<double>(corrections[0]) / (static_cast<double>(queries.size()) * rounds));
  free_query_speller(qs, 0);
  return 0;
}

int load_mode(int rounds, const char* path) {
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    query_speller* qs = load(path);
    if (qs == nullptr) return 1;
    free_query_speller(qs, 0);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("load=%.4fs (mean of %d)\n", seconds / rounds, rounds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--rate" && argc >= 5)
    return rate_mode(std::max(1, std::atoi(argv[2])), std::max(1, std::atoi(argv[3])), argv[4],
                     argc > 5 ? argv[5] : EN_QUERY_SPELLER_FILE);
  if (mode == "--load" && argc >= 3)
    return load_mode(std::max(1, std::atoi(argv[2])), argc > 3 ? argv[3] : EN_QUERY_SPELLER_FILE);
  if (!mode.empty() && mode[0] == '-') {
    std::fprintf(stderr,
                 "usage: en_query_spell [DESCRIPTION] | --rate THREADS ROUNDS QUERIES "
                 "[DESCRIPTION] | --load ROUNDS [DESCRIPTION]\n");
    return 2;
  }
  return pipe_mode(argc > 1 ? argv[1] : EN_QUERY_SPELLER_FILE);
}
