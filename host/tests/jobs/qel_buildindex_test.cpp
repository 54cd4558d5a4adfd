// TERMSIFT with BUILDINDEX=YES through `qel`: the step writes a full-text
// index of its documents, which the engine opens again; its postings must
// equal an inverted index computed here from the same tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "csv.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_protocol.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "test_support.h"

namespace {

struct run_result {
  int status = -1;
  std::string log;
};

run_result run_job(qeltest::temp_dir& dir, const std::string& text) {
  const std::string job = dir.write("job.qel", text);
  const std::string out = dir.file("log.txt");
  run_result r;
  r.status = qeltest::spawn({QEL_EXE, "run", job}, out, QEL_SOURCE_DIR);
  r.log = qeltest::read_file(out);
  return r;
}

std::string termsift_job(const std::string& path, const std::string& name) {
  return "options encoding=utf-8;\n"
         "proc import file=\"examples/wordnet-glosses.csv\" out=work.docs; run;\n"
         "proc termsift data=work.docs out=work.counts key=work.terms stemming=yes tagging=yes "
         "buildindex=yes indexpath=\"" +
         path + "\" indexname=\"" + name + "\";\n  var text;\nrun;\n";
}

using postings_t = std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>>;

// The documents' tokens as the index tokenizer gives them, lower-cased as
// the dictionary stores them: term -> (vdoc -> positions). A document
// without tokens has no vdoc.
postings_t invert_glosses(uint32_t* nb_vdocs) {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  EXPECT_TRUE(qel::parse_csv_text(
      qeltest::read_file(QEL_SOURCE_DIR "/examples/wordnet-glosses.csv"), rows, &error));
  tokenizer_o* tk = load_tokenizer_o(QEL_RESOURCE_DIR "/en.utf8.tkzo");
  EXPECT_NE(tk, nullptr);
  postings_t inv;
  *nb_vdocs = 0;
  if (tk == nullptr) return inv;
  token* t = new_token_tokenizer_o(tk);
  for (size_t r = 1; r < rows.size(); ++r) {
    std::string text = rows[r].size() > 2 ? rows[r][2] : "";
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    uint32_t position = 0;
    for (int more = first_token_tokenizer_o(tk, t, text.c_str()); more;
         more = next_token_tokenizer_o(tk, t, text.c_str())) {
      std::string w = get_text_token(t);
      for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      inv[w][*nb_vdocs].push_back(position++);
    }
    if (position > 0) ++*nb_vdocs;
  }
  free_token_tokenizer_o(tk, t, 0);
  free_tokenizer_o(tk, 0);
  return inv;
}

TEST(BuildIndex, TermsiftWritesAnIndexThatMatchesItsTokens) {
  qeltest::temp_dir dir;
  const run_result r = run_job(dir, termsift_job(dir.file("ix"), "gloss"));
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
  uint32_t nb_vdocs = 0;
  const postings_t inv = invert_glosses(&nb_vdocs);
  ASSERT_GT(nb_vdocs, 300u);
  const std::string prefix = dir.file("ix/gloss");
  for (uint32_t level : {0u, 1u}) {
    vix* h = load_vix_prefix(prefix.c_str(), level);
    ASSERT_NE(h, nullptr) << level;
    std::string report;
    check_vix(h, report);
    EXPECT_EQ(report, "");
    EXPECT_EQ(get_nb_vdocs_vix(h), nb_vdocs);
    EXPECT_EQ(get_nb_docs_vix(h), nb_vdocs);
    uint64_t postings = 0;
    for (const auto& [term, expected] : inv) {
      std::string text = term;
      const uint32_t id = lookup_vix_alph(h->dict, text.data(), 0, 1, 0, nullptr);
      ASSERT_NE(id, MV_NONE) << term;
      std::vector<vix_posting> got;
      ASSERT_EQ(decode_term_postings_vix(got, h, id), 1);
      ASSERT_EQ(got.size(), expected.size()) << term;
      size_t i = 0;
      for (const auto& [vdoc, positions] : expected) {
        EXPECT_EQ(got[i].vdoc, vdoc) << term;
        EXPECT_EQ(got[i].positions, positions) << term;
        ++i;
      }
      postings += got.size();
    }
    uint64_t all = 0;
    for (uint32_t t = 0; t < h->nb_terms; ++t) all += h->df[t];
    EXPECT_EQ(all, postings);
    // Documents are named by their numbers, in order.
    EXPECT_LT(std::stoll(get_doc_url_vix(h, 0)), std::stoll(get_doc_url_vix(h, 1)));
    free_vix(h, 0);
  }
}

// The boolean request LXUTIL sends, as request text: BSEARCH with the query,
// the page, the open date range and SORT=2.
std::string lxutil_bsearch(const std::string& query, uint32_t from, uint32_t to) {
  return "BSEARCH FROM=" + std::to_string(from) + " TO=" + std::to_string(to) +
         " FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={" + query + "} ENDRQ";
}

TEST(BuildIndex, BooleanRequestsOnTheIndexMatchItsTokens) {
  qeltest::temp_dir dir;
  const run_result r = run_job(dir, termsift_job(dir.file("ix"), "gloss"));
  ASSERT_EQ(r.status, 0) << r.log;
  uint32_t nb_vdocs = 0;
  const postings_t inv = invert_glosses(&nb_vdocs);
  vix* h = load_vix_prefix(dir.file("ix/gloss").c_str(), 1);
  ASSERT_NE(h, nullptr);
  vix_search_grammars* g = new_vix_search_grammars();
  vix_search_context* c = new_vix_search_context();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(c, nullptr);
  // Words found in a few to a few dozen documents (one vdoc per document).
  std::vector<std::string> words;
  for (const auto& [term, vdocs] : inv)
    if (vdocs.size() >= 3 && vdocs.size() <= 40 &&
        std::isalpha(static_cast<unsigned char>(term[0])))
      words.push_back(term);
  ASSERT_GE(words.size(), 12u);
  const auto docs_of = [&](const std::string& w) {
    std::set<uint32_t> d;
    for (const auto& [vdoc, positions] : inv.at(w)) d.insert(vdoc);
    return d;
  };
  const auto run = [&](const std::string& query, uint32_t from, uint32_t to) {
    const std::string text = lxutil_bsearch(query, from, to);
    EXPECT_EQ(parse_vix_protocol(c->parsed, text.c_str(), g->request_parser, c->request_context), 1)
        << text;
    EXPECT_EQ(read_vix_request(c, g, h), 1) << text;
    EXPECT_EQ(run_bsearch_one_vix(c->result, c->request, h, c), 1) << text;
    return std::vector<uint32_t>(c->result->documents.begin(),
                                 c->result->documents.begin() + c->result->document_count);
  };
  for (size_t k = 0; k + 1 < words.size() && k < 24; k += 2) {
    const std::string& a = words[k];
    const std::string& b = words[k + 1];
    const std::set<uint32_t> da = docs_of(a), db = docs_of(b);
    // One word: all its documents, by occurrences then the larger number.
    std::vector<uint32_t> want(da.begin(), da.end());
    std::stable_sort(want.begin(), want.end(), [&](uint32_t x, uint32_t y) {
      const size_t nx = inv.at(a).at(x).size(), ny = inv.at(a).at(y).size();
      return nx != ny ? nx > ny : x > y;
    });
    EXPECT_EQ(run("^" + a + "^", 0, 1000), want) << a;
    EXPECT_EQ(c->result->total, da.size());
    // The page FROM=1 TO=2 still holds the first three of the order.
    EXPECT_EQ(run("^" + a + "^", 1, 2),
              std::vector<uint32_t>(want.begin(), want.begin() + std::min<size_t>(3, want.size())));
    std::set<uint32_t> both, either = da;
    for (uint32_t d : da)
      if (db.count(d)) both.insert(d);
    either.insert(db.begin(), db.end());
    std::vector<uint32_t> got = run("(AND, ^" + a + "^, ^" + b + "^)", 0, 1000);
    EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()), both) << a << " " << b;
    EXPECT_EQ(c->result->total, both.size());
    got = run("(OR, ^" + a + "^, ^" + b + "^)", 0, 1000);
    EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()), either) << a << " " << b;
    EXPECT_EQ(c->result->total, either.size());
  }
  // A phrase of two words that follow each other somewhere.
  for (const auto& [term, vdocs] : inv) {
    if (vdocs.size() < 5 || !std::isalpha(static_cast<unsigned char>(term[0]))) continue;
    const auto& [vdoc, positions] = *vdocs.begin();
    std::string next;
    for (const auto& [t2, v2] : inv) {
      auto at = v2.find(vdoc);
      if (at != v2.end() &&
          std::find(at->second.begin(), at->second.end(), positions[0] + 1) != at->second.end())
        next = t2;
    }
    if (next.empty() || !std::isalpha(static_cast<unsigned char>(next[0]))) continue;
    std::set<uint32_t> want;
    for (const auto& [v, p] : vdocs) {
      const auto n = inv.at(next).find(v);
      if (n == inv.at(next).end()) continue;
      for (uint32_t q : p)
        if (std::find(n->second.begin(), n->second.end(), q + 1) != n->second.end()) want.insert(v);
    }
    const std::vector<uint32_t> got = run("\"" + term + " " + next + "\"", 0, 1000);
    EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()), want) << term << " " << next;
    break;
  }
  free_vix_search_context(c, 0);
  free_vix_search_grammars(g);
  free_vix(h, 0);
}

TEST(BuildIndex, AnIndexThatCannotBeWrittenFailsTheStep) {
  qeltest::temp_dir dir;
  // The index folder would have to be made inside a regular file.
  const std::string blocker = dir.write("file", "x");
  const run_result r = run_job(dir, termsift_job(blocker + "/ix", "gloss"));
  EXPECT_NE(r.log.find("ERROR"), std::string::npos) << r.log;
  EXPECT_EQ(qeltest::read_file(blocker), "x");
  set_p_catch([](uint32_t, const char*) {});
  vix* h = load_vix_prefix((blocker + "/ix/gloss").c_str(), 0);
  reset_p_catch();
  EXPECT_EQ(h, nullptr);
  free_vix(h, 0);
}

}  // namespace
