// Question queries: reading the query text against a vocabulary, pattern
// expressions, term groups and the text written from a question.
#include "mvqa/qa_query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_config.h"
#include "mvqa/qa_marks.h"
#include "mvqa/tests/qa_fixture.h"
#include "mvstd/p_catch.h"
#include "testing/temp_path.h"

namespace {

// Runs query texts, pattern expressions, term groups and whole questions through the parser and
// checks the lists, automata and text they give. The fixture ties a query to a small vocabulary,
// so a word outside it shows how unknown terms are handled. Patterns are judged by walking the
// compiled automaton rather than by its layout. The diagnostic hook takes a plain function without
// context, so its output gathers in one shared string that must be cleared before a test, and the
// hook must be unset afterwards.
std::string diag_text;
void to_diag_text(const char* text) { diag_text += text; }

using label = std::array<uint32_t, 3>;

// Walks the automaton as a nondeterministic one: it keeps the set of states reachable after each
// label, starting from state 0, and accepts if one of the last set has a nonzero type. An empty
// sequence therefore tests state 0 itself, and a label without a transition empties the set, which
// ends in false.
bool accepts(FSOBJECT* f, const std::vector<label>& seq) {
  std::set<uint32_t> states = {0};
  fso_trans_buf* buf = f->getTransX(f);
  for (const label& l : seq) {
    std::set<uint32_t> next;
    for (uint32_t s : states)
      for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, t)) {
        label x;
        f->labelsX(f, x.data(), t);
        // All three words must agree, so a right term with another weight or number is no match.
        // The set drops targets reached twice.
        if (x == l) next.insert(f->arrStateX(f, t));
      }
    states = next;
  }
  f->freeTransX(f, buf);
  for (uint32_t s : states)
    if (f->stateType(f, s) != 0) return true;
  return false;
}

// Labels hold the weight as raw bits in an integer, so expected weights must be compared in that
// form. Copying the bytes avoids the undefined behaviour of reading a float through an integer
// pointer.
uint32_t fbits(float x) {
  uint32_t b;
  memcpy(&b, &x, 4);
  return b;
}

class QaQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terms_ = new_string_alph_o(20);
    // The "?" must be present because the pattern test expects its id as the default label.
    for (const char* w : {"?", "paris", "born", "john smith", "city"})
      terms_->find_or_add(terms_, w);
    query_ = new_qa_query();
    set_vocabulary_qa_query(query_, terms_, nullptr, 0);
    diag_text.clear();
    set_p_diag(to_diag_text);
  }
  void TearDown() override {
    set_p_diag(nullptr);
    free_qa_query(query_, 0);
  }
  uint32_t id(const char* w) { return find_alph_o(terms_, w); }
  alph_o* terms_ = nullptr;
  qa_query* query_ = nullptr;
};

TEST_F(QaQueryTest, ReadsTheKeywordLines) {
  const uint32_t size = terms_->size(terms_);
  parse_qa_query_text(query_,
                      "DPLUS_TERMS: city,nowhere\r\n"
                      "PLUS_TERMS:paris,john smith,unknown\n"
                      "\n"
                      "WEIGHT_TERMS: born:2.5,absent:1,nocolon\n"
                      "DWEIGHT_TERMS:city:0.5\n"
                      "DOCS:\n"
                      "ENDQ\n"
                      "PLUS_TERMS:born\n");
  // Two things are left out: "unknown", which has no id, and "born", which stands after ENDQ,
  // where reading stops.
  EXPECT_EQ(query_->mandatory, (std::vector<uint32_t>{id("paris"), id("john smith")}));
  EXPECT_EQ(query_->doc_mandatory, (std::vector<uint32_t>{id("city")}));
  EXPECT_EQ(query_->weight_terms, (std::vector<uint32_t>{id("born")}));
  EXPECT_EQ(query_->weights, (std::vector<float>{2.5f}));
  EXPECT_EQ(query_->doc_weights, (std::vector<float>{0.5f}));
  EXPECT_EQ(query_->docs, 1);
  EXPECT_EQ(query_->not_found, 1);
  EXPECT_NE(diag_text.find("TERM_NOT_FOUND: unknown\n"), std::string::npos);
  EXPECT_NE(diag_text.find("TERM_NOT_FOUND_HERE3: nowhere\n"), std::string::npos);
  EXPECT_EQ(diag_text.find("NOT_FOUND: absent"), std::string::npos);  // no trace of weight terms
  EXPECT_EQ(terms_->size(terms_), size);
  // A weight term that is absent sets no flag.
  parse_qa_query_text(query_, "WEIGHT_TERMS:absent:1\nENDQ\n");
  // Parsing again into the same query starts afresh: the flag and the lists of the first text are
  // gone.
  EXPECT_EQ(query_->not_found, 0);
  EXPECT_TRUE(query_->weight_terms.empty());
}

TEST_F(QaQueryTest, PatternExpressions) {
  const uint32_t one = fbits(1.0f), half = fbits(0.5f);
  // The "+" needs at least one paris or born in any mix, and "?" allows one city at the end. So
  // born, paris, born passes, city alone fails, and paris, city, city fails on the second city.
  parse_qa_query_text(query_, "PAT: (<paris/1/0> | <born/0.5/1>)+ <city/1/0>?\nENDQ\n");
  ASSERT_EQ(query_->pattern_flag, 1);
  FSOBJECT* f = query_->holder.pattern;
  ASSERT_NE(f, nullptr);
  const label paris = {id("paris"), one, 0}, born = {id("born"), half, 1},
              city = {id("city"), one, 0};
  struct row {
    std::vector<label> seq;
    bool accepted;
  } rows[] = {{{paris}, true}, {{born, paris, born}, true},  {{paris, city}, true}, {{city}, false},
              {{}, false},     {{paris, city, city}, false}, {{born, city}, true}};
  for (const row& r : rows) EXPECT_EQ(accepts(f, r.seq), r.accepted) << r.seq.size();
  EXPECT_EQ(f->props(f)->defaults[0], id("?"));
  // Unknown terms get ids of the request; the vocabulary stays as it was.
  const uint32_t size = terms_->size(terms_);
  // A holder of its own keeps this compile apart from the query's pattern.
  qa_pattern_holder h;
  ASSERT_EQ(compile_qa_query_pattern(&h, "<newword/1/0>*", &query_->vocabulary), 1);
  EXPECT_EQ(terms_->size(terms_), size);
  EXPECT_TRUE(accepts(h.pattern, {}));
  for (const char* bad : {"<a/1/0", "(<a/1/0>", "<a/1/0>)", "|<a/1/0>", "*", "<a/1>", "x"})
    EXPECT_EQ(compile_qa_query_pattern(&h, bad, &query_->vocabulary), 0) << bad;
  h.pattern->release(h.pattern, 0);
}

TEST(TermGroups, ParseAndKeep) {
  term_group_list list;
  EXPECT_EQ(parse_term_groups(&list, "[who:AFF],[a b:X]"), 2u);
  EXPECT_EQ(list.groups[1].words, "a b");
  EXPECT_EQ(list.groups[1].tag, "X");
  // A blank after the separating "," spoils the second item.
  EXPECT_EQ(parse_term_groups(&list, "[who:AFF], [x:Y]"), 1u);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(get_term_group(nullptr, 5, &list), nullptr);
  term_group copy;
  ASSERT_NE(get_term_group(&copy, 1, &list), nullptr);  // slot of an earlier fill
  // Still X and not Y: the refused item did not overwrite the slot left by the first parse.
  EXPECT_EQ(copy.tag, "X");
  term_group g;
  EXPECT_EQ(parse_term_group(&g, "[nocolon]"), 0);
  EXPECT_EQ(parse_term_group(&g, "[w:open"), 0);
}

TEST(QuestionText, WrittenFromTheCollection) {
  const std::string dir = vizev_testing::temp_path("qatext");
  mkdir(dir.c_str(), 0700);
  qa_fixture::collection c = qa_fixture::make_collection(dir);
  diag_text.clear();
  set_p_diag(to_diag_text);
  qa_config* config = load_qa_config(dir.c_str(), "qa");
  ASSERT_NE(config, nullptr);
  std::string out;
  // The question stretch turns into the PERSON class of the pattern, and the noise words drop out,
  // which leaves author and frankenstein as the 2 terms counted.
  EXPECT_EQ(write_question_query_text(&out, "Who is the author of Frankenstein", config,
                                      dir.c_str(), "qa", 0),
            2u);
  EXPECT_EQ(out, "PLUS_TERMS:author,frankenstein\nWEIGHT_TERMS:\nPAT: <PERSON/1/1>");
  // Plain: the class name stands where the question stretch was.
  EXPECT_EQ(write_question_query_text(&out, "Who is the author", config, dir.c_str(), "qa", 1), 2u);
  EXPECT_EQ(out, "WHO author");
  // Only noise words: no terms at all.
  EXPECT_EQ(write_question_query_text(&out, "of the and", config, dir.c_str(), "qa", 0), 0u);
  // The three keywords are written even when nothing follows them.
  EXPECT_EQ(out, "PLUS_TERMS:\nWEIGHT_TERMS:\nPAT: ");
  set_p_diag(nullptr);
  free_qa_config(config, 0);
  // The directory can be removed only once it is empty, so each file goes first.
  for (const char* f : {"qa.noise", "qa.qpattern", "qpattern.cm", "tkzo.bin", "qa.concepts",
                        "syndic.src", "syndic.elide", "qa.syndic"})
    std::remove(c.path(f).c_str());
  rmdir(dir.c_str());
}

}  // namespace
