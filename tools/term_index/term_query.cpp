// term_query: runs a file of queries on a term index saved under PREFIX and
// prints each query's listing.
//
//   term_query [--top N] [--candidates C] [--plus-minus] [--tsv] [--quiet]
//              [--dates FROM TO [--tiers]] [--passes P] PREFIX QUERIES
//
// QUERIES holds one query a line ("-" for standard input): grouped terms
// ("alpha AND beta gamma": groups after the first constrain the results) or,
// with --plus-minus, a term list where "+word" and "-word" leave the word
// out. With --tsv each line is "index<TAB>type<TAB>word1<TAB>word2" (type
// term, and, or, phrase): a term query is word1, an and query "word1 AND
// word2", an or query "word1 word2"; a phrase query searches the bigram
// term of the two words when the index has it (term_catalog --bigrams) and
// is left out otherwise.
// With --dates each query is a ranked request of one part, its known terms
// (or the phrase's bigram term), searched among the documents dated FROM to
// TO (yyyymmdd, both included; term_catalog dates a document by its "pdate"
// info field), with --tiers in date tiers; its listing gives the documents
// found in document order, at most 200.
// The listing of a query is "Number of documents: N" and a "Doc: ID<TAB>
// SCORE" line per result, then a line "--". --quiet prints no listings;
// the last line gives the number of queries, their median and 99th
// percentile latency and the queries per second over P timed passes (after
// one untimed pass when P > 0). Exits 0 when every query ran, 1 when the
// index or the query file cannot be read, 2 on a usage error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvidx/dated_search.h"
#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/stop_words.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: term_query [--top N] [--candidates C] [--plus-minus] [--tsv] [--quiet] "
               "[--dates FROM TO [--tiers]] [--passes P] PREFIX QUERIES\n");
  return 2;
}

bool read_lines(const char* path, std::vector<std::string>* lines) {
  FILE* f = std::strcmp(path, "-") ? std::fopen(path, "r") : stdin;
  if (f == nullptr) return false;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines->push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines->push_back(line);
  const bool ok = !std::ferror(f);
  if (f != stdin) fclose_file(f);
  return ok;
}

std::vector<std::string> split_tabs(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// A query: a text, or the id of the bigram term of a phrase.
struct query {
  std::string text;
  uint32_t phrase_term = MV_NONE;
};

// A yyyymmdd date: eight digits.
bool date_number(const char* text, uint32_t* out) {
  if (std::strlen(text) != 8) return false;
  uint32_t v = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*c - '0');
  }
  *out = v;
  return true;
}

bool is_header(const std::vector<std::string>& f) { return f[0] == "index" || f[0] == "id"; }

// The query of a "index, type, word1, word2" line, or false when it is left
// out.
bool tsv_query(const std::string& line, mv_index* index, query* q) {
  const std::vector<std::string> f = split_tabs(line);
  if (f.size() < 3 || is_header(f)) return false;
  std::string* text = &q->text;
  const std::string& type = f[1];
  const std::string w1 = f[2], w2 = f.size() > 3 ? f[3] : std::string();
  if (type == "term" || type == "0") {
    *text = w1;
  } else if (type == "and" || type == "1") {
    *text = w1 + " AND " + w2;
  } else if (type == "or" || type == "2") {
    *text = w1 + " " + w2;
  } else {
    const std::string concept_term =
        "__c" + std::to_string(static_cast<int32_t>(bigram_code((w1 + " " + w2).c_str())));
    alph_o* a = index->alphabet;
    q->phrase_term = a ? find_alph_o(a, concept_term.c_str()) : MV_NONE;
    if (q->phrase_term == MV_NONE) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t top = 200, candidates = 1000, passes = 0, date_from = 0, date_to = 0;
  bool plus_minus = false, tsv = false, quiet = false, dated = false, tiers = false;
  std::vector<const char*> rest;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--top") && i + 1 < argc)
      top = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(a, "--candidates") && i + 1 < argc)
      candidates = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(a, "--passes") && i + 1 < argc)
      passes = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(a, "--dates") && i + 2 < argc && date_number(argv[i + 1], &date_from) &&
             date_number(argv[i + 2], &date_to)) {
      dated = true;
      i += 2;
    } else if (!std::strcmp(a, "--tiers"))
      tiers = true;
    else if (!std::strcmp(a, "--plus-minus"))
      plus_minus = true;
    else if (!std::strcmp(a, "--tsv"))
      tsv = true;
    else if (!std::strcmp(a, "--quiet"))
      quiet = true;
    else if (a[0] == '-' && a[1] == '-')
      return usage();
    else
      rest.push_back(a);
  }
  if (rest.size() != 2 || top == 0 || candidates == 0 || (tiers && !dated) ||
      (dated && (date_from > date_to || plus_minus)))
    return usage();
  mv_index_own index(load_mv_index(rest[0]));
  if (!index) {
    std::fprintf(stderr, "%s: cannot load the term index\n", rest[0]);
    return 1;
  }
  std::vector<std::string> lines;
  if (!read_lines(rest[1], &lines)) {
    std::fprintf(stderr, "%s: cannot read the queries\n", rest[1]);
    return 1;
  }
  std::vector<query> queries;
  uint32_t left_out = 0;
  for (const std::string& l : lines) {
    if (!tsv) {
      queries.push_back({l, MV_NONE});
      continue;
    }
    query q;
    if (tsv_query(l, index.get(), &q))
      queries.push_back(q);
    else if (split_tabs(l).size() >= 3 && !is_header(split_tabs(l)))
      ++left_out;
  }

  index_search_options options;
  options.max_results = top;
  options.max_candidates = candidates;
  index_query_own workspace(new_index_query());
  init_query_tokenizer();
  init_stop_words();
  index_search_state state;
  std::string listing;
  index_search_own phrase(new_index_search());
  std::vector<uint32_t> ids;
  auto run = [&](const query& q) {
    clear_index_search_state(&state);
    if (dated) {
      ranked_request request;
      request.max_results = top;
      request.date_from = date_from;
      request.date_to = date_to;
      request.mode = tiers ? 1 : 0;
      uint32_t min_match = 0, excluded = MV_NONE;
      if (q.phrase_term != MV_NONE)
        ids.assign(1, q.phrase_term);
      else
        parse_query_text(nullptr, &ids, q.text.c_str(), index->alphabet, index.get(), 0, 0,
                         &min_match, &excluded, &request, workspace.get());
      add_ranked_request_part(&request, ids, {}, "", 1.0f);
      // The request sets its own limits and range in the options.
      index_search_options dated_options = options;
      search_ranked_request(&state, request, index.get(), &dated_options, workspace.get());
    } else if (q.phrase_term != MV_NONE) {
      // The bigram term itself: its text is no word of the index tokenizer.
      phrase->groups.assign(1, {q.phrase_term});
      phrase->nb_groups = 0;
      eval_index_search(&state, phrase.get(), index.get(), &options, workspace.get(), 0);
    } else if (plus_minus) {
      parse_query_terms(&workspace->terms, q.text.c_str(), index.get(), &options, workspace.get());
      rank_terms_index(&state, index.get(), &options, workspace.get());
    } else {
      run_index_search(&state, q.text.c_str(), index.get(), &options, workspace.get());
    }
  };
  for (const query& q : queries) {
    run(q);
    if (!quiet) {
      print_index_search_state(&listing, state);
      std::printf("%s\n--\n", listing.c_str());
    }
  }
  if (passes > 0 && !queries.empty()) {
    using clock = std::chrono::steady_clock;
    std::vector<double> micros;
    const auto start = clock::now();
    for (uint32_t p = 0; p < passes; ++p)
      for (const query& q : queries) {
        const auto t0 = clock::now();
        run(q);
        micros.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
      }
    const double total = std::chrono::duration<double>(clock::now() - start).count();
    std::sort(micros.begin(), micros.end());
    std::printf("queries %zu (left out %u), median %.1f us, p99 %.1f us, %.0f queries/s\n",
                queries.size(), left_out, micros[micros.size() / 2],
                micros[std::min(micros.size() - 1, micros.size() * 99 / 100)],
                static_cast<double>(micros.size()) / total);
  } else {
    std::printf("queries %zu (left out %u)\n", queries.size(), left_out);
  }
  return 0;
}
