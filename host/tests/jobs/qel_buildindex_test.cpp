// TERMSIFT with BUILDINDEX=YES through `qel`: the step writes a full-text
// index of its documents, which the engine opens again; its postings must
// equal an inverted index computed here from the same tokens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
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
      ASSERT_EQ(read_term_postings_vix(got, h, id), 1);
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

// LANGUAGE="arabic" indexes with ar.utf8.tkzo (the step was refused for
// want of a tokenizer): a word before the Arabic comma or semicolon is the
// same term as elsewhere.
TEST(BuildIndex, ArabicDocumentsAreCutAtArabicMarks) {
  // ar.utf8.tkzo is built with the Arabic tokenizer set.
  if (!std::filesystem::exists(QEL_RESOURCE_DIR "/ar.uhtagger"))
    GTEST_SKIP() << "ar.uhtagger is not built";
  qeltest::temp_dir dir;
  const std::string csv = dir.write("ar.csv",
                                    "id,text\n1,\"تعذر فتح الملف، حاول مرة أخرى\"\n"
                                    "2,\"الملف مفقود؛ تحقق منه\"\n3,\"اسم الملف\"\n");
  const run_result r =
      run_job(dir, "options encoding=utf-8;\nproc import file=\"" + csv +
                       "\" out=work.docs; run;\nproc termsift data=work.docs out=work.counts "
                       "key=work.terms language=\"arabic\" buildindex=yes indexpath=\"" +
                       dir.file("ix") + "\" indexname=\"ar\";\n  var text;\nrun;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  vix* h = load_vix_prefix(dir.file("ix/ar").c_str(), 0);
  ASSERT_NE(h, nullptr) << r.log;
  for (const std::string word : {"الملف", "مفقود", "الملف،"}) {
    std::string text = word;
    const uint32_t id = lookup_vix_alph(h->dict, text.data(), 0, 1, 0, nullptr);
    if (word == "الملف،") {
      EXPECT_EQ(id, MV_NONE) << word;
      continue;
    }
    ASSERT_NE(id, MV_NONE) << word;
    EXPECT_EQ(get_term_df_vix(h, id), word == "الملف" ? 3u : 1u) << word;
  }
  free_vix(h, 0);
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

namespace {

// The document count and the terms of the index at prefix; "(no index)"
// when it does not open.
std::string index_answers(const std::string& prefix) {
  set_p_catch([](uint32_t, const char*) {});
  vix* h = load_vix_prefix(prefix.c_str(), 0);
  reset_p_catch();
  if (h == nullptr) return "(no index)";
  uint64_t weighted = 0;
  for (uint32_t t = 0; t < h->nb_terms; ++t) weighted += uint64_t{h->df[t]} * (t + 1);
  const std::string out = std::to_string(get_nb_docs_vix(h)) + " docs, " +
                          std::to_string(h->nb_terms) + " terms, df " + std::to_string(weighted);
  free_vix(h, 0);
  return out;
}

}  // namespace

// A later step on the same index that fails leaves the index an earlier step
// built, and a name with a folder part is refused before anything is
// written.
TEST(BuildIndex, AFailedStepKeepsTheIndexAndNamesStayInTheFolder) {
  qeltest::temp_dir dir;
  ASSERT_EQ(run_job(dir, termsift_job(dir.file("ix"), "gloss")).status, 0);
  const std::string prefix = dir.file("ix/gloss");
  const std::string before = index_answers(prefix);
  ASSERT_NE(before, "(no index)");
  // No document has text: the step fails after its builder was set up.
  dir.write("empty.csv", "text\n\"\"\n\"\"\n");
  const run_result failed =
      run_job(dir,
              "options encoding=utf-8;\n"
              "proc import file=\"" +
                  dir.file("empty.csv") +
                  "\" out=work.docs; run;\n"
                  "proc termsift data=work.docs out=work.counts key=work.terms buildindex=yes "
                  "indexpath=\"" +
                  dir.file("ix") + "\" indexname=\"gloss\";\n  var text;\nrun;\n");
  EXPECT_NE(failed.log.find("ERROR"), std::string::npos) << failed.log;
  EXPECT_EQ(index_answers(prefix), before);
  EXPECT_FALSE(std::filesystem::exists(prefix + ".staging"));
  for (const char* name : {"../outside", "/tmp/elsewhere", "sub/ix", ".."}) {
    SCOPED_TRACE(name);
    const run_result r = run_job(dir, termsift_job(dir.file("ix"), name));
    EXPECT_NE(r.log.find(std::string("ERROR: INDEXNAME=") + name + " is not an index name"),
              std::string::npos)
        << r.log;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("outside.idx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("outside.staging")));
  EXPECT_EQ(index_answers(prefix), before);
}

// The new index takes its place only after the step's data sets are saved:
// a step whose commit fails (a file size limit between the size of every
// index file and that of its output library stands in for a full disk)
// leaves the old index byte for byte and nothing staged.
TEST(BuildIndex, AStepWhoseCommitFailsKeepsTheOldIndex) {
  qeltest::temp_dir dir;
  dir.write("few.csv", "text\n\"red apples\"\n\"green pears\"\n");
  auto job = [&](const std::string& library, const std::string& csv, const std::string& index) {
    return "options encoding=utf-8;\nlibname m \"" + dir.file(library) +
           "\";\nproc import file=\"" + csv +
           "\" out=m.docs; run;\nproc termsift data=m.docs out=m.counts key=m.terms " +
           "stemming=yes tagging=yes buildindex=yes indexpath=\"" + dir.file(index) +
           "\" indexname=\"gloss\";\n  var text;\nrun;\n";
  };
  const std::string glosses = QEL_SOURCE_DIR "/examples/wordnet-glosses.csv";
  ASSERT_EQ(run_job(dir, job("old.db", dir.file("few.csv"), "ix")).status, 0);
  const auto old_index = qeltest::files_under(dir.file("ix"));
  ASSERT_TRUE(old_index.count("gloss.idx")) << old_index.size();
  // The sizes with room: the library after its import and after the step,
  // and the largest index file.
  const std::string imported = "options encoding=utf-8;\nlibname m \"" + dir.file("sized.db") +
                               "\";\nproc import file=\"" + glosses + "\" out=m.docs; run;\n";
  ASSERT_EQ(run_job(dir, imported).status, 0);
  const uintmax_t after_import = std::filesystem::file_size(dir.file("sized.db"));
  ASSERT_EQ(run_job(dir, job("full.db", glosses, "ref")).status, 0);
  const uintmax_t after_step = std::filesystem::file_size(dir.file("full.db"));
  uintmax_t largest = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("ref")))
    if (e.is_regular_file()) largest = std::max<uintmax_t>(largest, e.file_size());
  const uintmax_t limit = std::max(after_import, largest) + (16 << 10);
  ASSERT_LT(limit, after_step) << after_import << " " << largest;
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = static_cast<rlim_t>(limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);  // the job inherits both
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const run_result r = run_job(dir, job("failed.db", glosses, "ix"));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_NE(r.log.find("could not be saved"), std::string::npos) << r.log;
  EXPECT_TRUE(qeltest::files_under(dir.file("ix")) == old_index) << r.log;
}

// A TERMSIFT step that rebuilds an index, killed with SIGKILL at a table of
// moments of its run: the index opens and answers as before or as the new
// build, and the next step clears what the killed one left.
TEST(BuildIndex, AKilledStepLeavesTheOldIndexOrTheNewOne) {
  qeltest::temp_dir dir;
  // The old index: three short texts; the new one: the glosses.
  const std::string prefix = dir.file("ix/gloss");
  dir.write("few.csv", "text\n\"red apples\"\n\"green pears\"\n\"ripe plums\"\n");
  const std::string old_job =
      "options encoding=utf-8;\n"
      "proc import file=\"" +
      dir.file("few.csv") +
      "\" out=work.docs; run;\n"
      "proc termsift data=work.docs out=work.counts key=work.terms buildindex=yes "
      "indexpath=\"" +
      dir.file("ix") + "\" indexname=\"gloss\";\n  var text;\nrun;\n";
  const std::string new_job = dir.write("new.qel", termsift_job(dir.file("ix"), "gloss"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_job(dir, termsift_job(dir.file("ref"), "gloss")).status, 0);
  const double whole =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string new_answers = index_answers(dir.file("ref/gloss"));
  ASSERT_EQ(run_job(dir, old_job).status, 0);
  const std::string old_answers = index_answers(prefix);
  ASSERT_NE(old_answers, new_answers);
  int kills = 0, old_seen = 0;
  for (double part : {0.2, 0.4, 0.6, 0.75, 0.85, 0.9, 0.95, 1.0, 1.1}) {
    SCOPED_TRACE(part);
    const pid_t pid =
        qeltest::start_program({QEL_EXE, "run", new_job}, dir.file("kill.log"), QEL_SOURCE_DIR);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(part * whole));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string seen = index_answers(prefix);
    EXPECT_TRUE(seen == old_answers || seen == new_answers) << seen;
    if (WIFSIGNALED(status)) {
      ++kills;
      if (seen == old_answers) ++old_seen;
    }
    ASSERT_EQ(run_job(dir, old_job).status, 0);
    EXPECT_EQ(index_answers(prefix), old_answers);
    EXPECT_FALSE(std::filesystem::exists(prefix + ".staging"));
  }
  std::printf("TERMSIFT: %d kills, the old index answered %d times, the new one %d times\n", kills,
              old_seen, kills - old_seen);
  EXPECT_GE(kills, 1);
}
