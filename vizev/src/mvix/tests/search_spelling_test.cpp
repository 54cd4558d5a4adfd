// The SPELLING alert of ranked searches with the English query speller the
// build makes (<build>/resources/en.qspell), and the MAPPING alert.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/query_correction.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/program_run.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "testing/recording_handler.h"

namespace {

using search_request_test::grammars;

struct english_index {
  mvix_test::scratch dir;
  search_test::collection col;
  english_index() {
    const std::vector<std::vector<std::string>> texts = {{"the", "quick", "brown", "fox"},
                                                         {"a", "house", "with", "a", "garden"},
                                                         {"the", "spelling", "of", "words"}};
    col.docs = search_test::body_docs(texts);
    search_test::build(col, dir, "english");
  }
};

struct spelling_context_holder {
  vix_search_context* c = new_vix_search_context();
  ~spelling_context_holder() { free_vix_search_context(c, 0); }
  spelling_context_holder() = default;
  spelling_context_holder(const spelling_context_holder&) = delete;
  spelling_context_holder& operator=(const spelling_context_holder&) = delete;
};

std::string run_fsearch(const std::string& query, vix* index, spelling_context_holder& ch) {
  vix_search_context* c = ch.c;
  const std::string text =
      "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 "
      "TYPE=\"body\" QUERY=\"" +
      query + "\" ENDTYPE ENDRQ";
  if (!run_request_text_vix(c->request, const_cast<vix_search_grammars*>(grammars()), nullptr, c,
                            text.c_str(), index) ||
      !run_search_vix(c->result, c->request, index, nullptr, nullptr, c) ||
      !collect_search_vix(c->result, c->request, index, nullptr, c))
    return "(failed)";
  std::string answer;
  write_vix_answer(&answer, c->result, index, c->request, nullptr, c);
  return answer;
}

class QuerySpelling : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = mvix_test::resource_path("en.qspell");
    if (path_.empty()) GTEST_SKIP() << "en.qspell not built";
    speller_ = load_txt_query_speller(path_.c_str());
    ASSERT_NE(speller_, nullptr);
  }
  void TearDown() override { free_query_speller(speller_, 0); }
  // The speller's own whole-query correction of query.
  std::string whole_correction(const char* query) const {
    std::string out;
    query_speller_context* ctx = get_query_speller_context(speller_);
    match_special_dictionaries(ctx, "en", speller_);
    query_speller_holder* holder = new_query_speller_holder();
    correct_query_to_text(&out, query, speller_, ctx, holder, 0);
    free_query_speller_holder(holder, 0);
    free_query_speller_context(ctx, 0);
    return out;
  }
  std::string path_;
  query_speller* speller_ = nullptr;
};

// Each query rewritten against the speller's own whole-query correction.
TEST_F(QuerySpelling, RewritesAgainstTheSpellersOwnCorrection) {
  query_speller_context* ctx = get_query_speller_context(speller_);
  match_special_dictionaries(ctx, "en", speller_);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* spelling = new_query_spelling();
  std::string out, work, reference;
  for (const char* query : {"the quick brown fox", "the quikc brown fox", "house spelng book",
                            "Hosue garden", "recieve teh letter", "a"}) {
    const int replaced = apply_query_spelling(&out, query, speller_, ctx, holder, spelling, &work);
    reference.clear();
    correct_query_to_text(&reference, query, speller_, ctx, holder, 0);
    EXPECT_EQ(out, reference) << query;
    EXPECT_EQ(replaced, out != query ? 1 : 0) << query;
  }
  // Known words: nothing replaced, the query unchanged.
  EXPECT_EQ(
      apply_query_spelling(&out, "the quick brown fox", speller_, ctx, holder, spelling, &work), 0);
  EXPECT_EQ(out, "the quick brown fox");
  // Only the middle word corrected: the blanks around it stay.
  EXPECT_EQ(apply_query_spelling(&out, "house spelng book", speller_, ctx, holder, spelling, &work),
            1);
  EXPECT_EQ(out.rfind("house ", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 5), " book");
  EXPECT_NE(out, "house spelng book");
  free_query_spelling(spelling, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
}

// text converted by iconv from one character set to another; "(iconv)" when
// it cannot be.
std::string iconv_text(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(iconv)";
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* put = out.data();
  size_t out_left = out.size();
  const size_t r = iconv(cd, &in, &in_left, &put, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || in_left != 0) return "(iconv)";
  out.resize(out.size() - out_left);
  return out;
}

// UTF-8 queries are spelled in the speller's ISO 8859-1: the same as
// spelling the query iconv converts, converted back by iconv.
TEST_F(QuerySpelling, Utf8QueriesAreSpelledInLatin1) {
  query_speller_context* ctx = get_query_speller_context(speller_);
  match_special_dictionaries(ctx, "en", speller_);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* spelling = new_query_spelling();
  std::string out, work;
  int corrected = 0;
  for (const char* query :
       {"recieve the caf\xc3\xa9", "na\xc3\xafve recieve", "cr\xc3\xa8me brulee teh",
        "Z\xc3\xbcrich hosue garden", "the caf\xc3\xa9 is open", "\xc3\x85ngstr\xc3\xb6m teh",
        "recieve teh letter"}) {
    const std::string latin1 = iconv_text(query, "ISO-8859-1", "UTF-8");
    ASSERT_NE(latin1, "(iconv)") << query;
    std::string reference;
    correct_query_to_text(&reference, latin1.c_str(), speller_, ctx, holder, 0);
    const std::string want = iconv_text(reference, "UTF-8", "ISO-8859-1");
    const int replaced =
        apply_utf8_query_spelling(&out, query, speller_, ctx, holder, spelling, &work);
    EXPECT_EQ(out, want) << query;
    EXPECT_EQ(replaced, out != query ? 1 : 0) << query;
    corrected += replaced;
  }
  EXPECT_GE(corrected, 5);
  // A character ISO 8859-1 lacks is kept as it stands; the words around it
  // are spelled as when it is a blank.
  std::string reference;
  // (The euro sign's three bytes give three blanks.)
  correct_query_to_text(&reference, "    recieve", speller_, ctx, holder, 0);
  ASSERT_NE(reference, "    recieve");
  const size_t blank = reference.find("   ");
  ASSERT_NE(blank, std::string::npos) << reference;
  reference.replace(blank, 3, "\xe2\x82\xac");
  EXPECT_EQ(apply_utf8_query_spelling(&out, "\xe2\x82\xac recieve", speller_, ctx, holder, spelling,
                                      &work),
            1);
  EXPECT_EQ(out, reference);
  free_query_spelling(spelling, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
}

TEST_F(QuerySpelling, RankedSearchesReportTheCorrection) {
  english_index e;
  vix* index = e.col.index.get();
  spelling_context_holder ch;
  // Without a speller: no alert, no speller context.
  EXPECT_EQ(run_fsearch("quikc", index, ch).find("ALERT=SPELLING"), std::string::npos);
  EXPECT_EQ(ch.c->speller_context, nullptr);
  ASSERT_EQ(load_query_speller_vix(index, path_.c_str()), 1);
  const std::string expected = whole_correction("quikc brown");
  ASSERT_NE(expected, "quikc brown");
  const std::string answer = run_fsearch("quikc brown", index, ch);
  EXPECT_NE(answer.find("ALERT=SPELLING\n" + expected + "\nEND_ALERT\n"), std::string::npos)
      << answer;
  // The search ran on the query as parsed: brown's document only.
  EXPECT_EQ(answer.rfind("NB_DOC=1\nurl=doc0\n", 0), 0u) << answer;
  // The speller context is made once and kept for the next queries.
  const query_speller_context* first = ch.c->speller_context;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(run_fsearch("the quick brown fox", index, ch).find("ALERT=SPELLING"),
            std::string::npos);
  EXPECT_EQ(ch.c->speller_context, first);
  // A query mapping rewrites a query into an alert as well.
  query_mapping* mapping = new_query_mapping();
  add_query_mapping("brown fox", "red fox", mapping);
  index->mapping = mapping;
  EXPECT_NE(run_fsearch("brown fox", index, ch).find("ALERT=MAPPING\nred fox\nEND_ALERT\n"),
            std::string::npos);
  index->mapping = nullptr;
  free_query_mapping(mapping, 0);
  // An index description's speller configuration comes with the index.
  vix_index_spec* spec = new_vix_index_spec();
  set_prefix_vix_index_spec(spec, e.dir.path("english").c_str());
  set_speller_config_vix_index_spec(spec, path_.c_str());
  vix* opened = open_listed_index_vix(spec, e.dir.path("english").c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened->speller, nullptr);
  free_vix(opened, 0);
  {
    vizev_testing::recording_handler rec;
    set_speller_config_vix_index_spec(spec, e.dir.path("missing.qspell").c_str());
    EXPECT_EQ(open_listed_index_vix(spec, e.dir.path("english").c_str()), nullptr);
  }
  free_vix_index_spec(spec, 0);
}

// A word the index holds is no misspelling to its searches: the speller's
// word list lacks "gzip" and corrects it, the documents hold it.
TEST_F(QuerySpelling, WordsTheIndexHoldsAreKept) {
  mvix_test::scratch dir;
  search_test::collection col;
  col.docs = search_test::body_docs({{"compress", "files", "with", "gzip"}});
  search_test::build(col, dir, "tools");
  vix* index = col.index.get();
  ASSERT_EQ(load_query_speller_vix(index, path_.c_str()), 1);
  ASSERT_NE(whole_correction("gzip"), "gzip");
  const std::string brown = whole_correction("brwn");
  ASSERT_NE(brown, "brwn");
  spelling_context_holder ch;
  struct row {
    const char* query;
    std::string alert;  // empty: none
  };
  const row rows[] = {
      {"gzip", ""},
      {"GZIP files", ""},
      {"gzip brwn", "gzip " + brown},
      {"brwn gzip", brown + " gzip"},
  };
  for (const row& r : rows) {
    const std::string answer = run_fsearch(r.query, index, ch);
    if (r.alert.empty())
      EXPECT_EQ(answer.find("ALERT=SPELLING"), std::string::npos) << r.query << "\n" << answer;
    else
      EXPECT_NE(answer.find("ALERT=SPELLING\n" + r.alert + "\nEND_ALERT\n"), std::string::npos)
          << r.query << "\n"
          << answer;
  }
}

// The index tool's -query takes the speller configuration: a misspelled
// query gets the SPELLING alert with the corrected query, and a
// configuration that does not load ends the tool with status 1, naming it.
TEST_F(QuerySpelling, IndexToolQueriesWithTheSpeller) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  english_index e;
  const std::string request =
      "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 TYPE=\"body\" "
      "QUERY=\"quikc brown\" ENDTYPE ENDRQ\n";
  const std::string expected = whole_correction("quikc brown");
  ASSERT_NE(expected, "quikc brown");
  const std::string prefix = e.dir.path("english");
  const mvix_test::program_run with = mvix_test::run_program(
      {VIX_TOOL_PATH, "-query", "-prefix", prefix, "-speller_config", path_}, &request, true);
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_NE(with.out.find("ALERT=SPELLING\n" + expected + "\nEND_ALERT\n"), std::string::npos)
      << with.out;
  const mvix_test::program_run without =
      mvix_test::run_program({VIX_TOOL_PATH, "-query", "-prefix", prefix}, &request, true);
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out.find("ALERT=SPELLING"), std::string::npos);
  const std::string missing = e.dir.path("missing.qspell");
  const mvix_test::program_run refused = mvix_test::run_program(
      {VIX_TOOL_PATH, "-query", "-prefix", prefix, "-speller_config", missing}, &request, true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("\"" + missing + "\""), std::string::npos) << refused.err;
  // -query_mapping: a mapped query text answers with the MAPPING alert.
  const std::string mapping = e.dir.write("mapping.txt", "Brown Fox|red fox\n");
  const std::string fox =
      "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 TYPE=\"body\" "
      "QUERY=\"brown fox\" ENDTYPE ENDRQ\n";
  const mvix_test::program_run mapped = mvix_test::run_program(
      {VIX_TOOL_PATH, "-query", "-prefix", prefix, "-query_mapping", mapping}, &fox, true);
  EXPECT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_NE(mapped.out.find("ALERT=MAPPING\nred fox\nEND_ALERT\n"), std::string::npos)
      << mapped.out;
#endif
}

// en_query_spell answers each query with its whole correction, each
// correction's suggestions after it.
TEST_F(QuerySpelling, QuerySpellToolPrintsTheCorrectedQuery) {
#ifndef EN_QUERY_SPELL_PATH
  GTEST_SKIP() << "en_query_spell is not built";
#else
  const std::string input = "teh quick brwn fox\nthe fox\n";
  const mvix_test::program_run run =
      mvix_test::run_program({EN_QUERY_SPELL_PATH, path_}, &input, true);
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t banner = run.out.find('\n');
  ASSERT_NE(banner, std::string::npos);
  const std::string answers = run.out.substr(banner + 1);
  EXPECT_EQ(answers.rfind("& teh quick brwn fox: the quick brown fox\n  teh: the, ", 0), 0u)
      << answers;
  EXPECT_NE(answers.find("\n  brwn: brown, "), std::string::npos) << answers;
  EXPECT_EQ(answers.substr(answers.size() - 4), "\n*\n\n") << answers;
#endif
}

}  // namespace
