// Question queries made ready for matching: the pattern of the mandatory
// terms, the cursors and pattern taken from a request's state, matching over
// term occurrences, and the displays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvqa/hquery.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_cursor.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_query.h"
#include "mvqa/qa_question.h"
#include "mvqa/qa_request.h"
#include "mvqa/term_list.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

std::string diag_text;
void to_diag_text(const char* text) { diag_text += text; }

std::string written(void (*fn)(FILE*, const void*), const void* x) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return {};
  fn(f, x);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

// Whether the automaton accepts the token sequence, its "?" label standing
// for any token (the plain language of the automaton).
bool accepts(FSOBJECT* f, const std::vector<uint32_t>& tokens, uint32_t any) {
  std::set<uint32_t> states = {0};
  fso_trans_buf* buf = f->getTransX(f);
  for (uint32_t token : tokens) {
    std::set<uint32_t> next;
    for (uint32_t s : states)
      for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, t)) {
        uint32_t x[3];
        f->labelsX(f, x, t);
        if (x[0] == token || x[0] == any) next.insert(f->arrStateX(f, t));
      }
    states = next;
  }
  f->freeTransX(f, buf);
  for (uint32_t s : states)
    if (f->stateType(f, s) != 0) return true;
  return false;
}

class HqueryQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    terms_ = new_string_alph_o(20);
    for (const char* w : {"?", "a", "b", "c", "d", "CITY_", "the"}) terms_->find_or_add(terms_, w);
    // Kinds: "a" to "d" are terms 10 to 13, CITY_ a concept, "the" ignored.
    kinds_.assign(terms_->size(terms_), 100000005);
    const char* const words[] = {"a", "b", "c", "d"};
    for (uint32_t i = 0; i < 4; ++i) kinds_[id(words[i])] = 10 + i;
    kinds_[id("CITY_")] = QA_KIND_CONCEPT;
    kinds_[id("the")] = QA_KIND_IGNORED_FIRST;
    query_ = new_qa_query();
    set_vocabulary_qa_query(query_, terms_, kinds_.data(), static_cast<uint32_t>(kinds_.size()));
    diag_text.clear();
    set_p_diag(to_diag_text);
  }
  void TearDown() override {
    set_p_diag(nullptr);
    free_qa_query(query_, 0);
  }
  uint32_t id(const char* w) { return find_alph_o(terms_, w); }
  alph_o* terms_ = nullptr;
  std::vector<uint32_t> kinds_;
  qa_query* query_ = nullptr;
};

// Every token sequence of up to five tokens over a, b, c, d, as letters.
std::vector<std::string> all_sequences() {
  std::vector<std::string> out = {""};
  for (size_t from = 0, length = 0; length < 5; ++length) {
    const size_t to = out.size();
    for (size_t i = from; i < to; ++i)
      for (char c : std::string("abcd")) out.push_back(out[i] + c);
    from = to;
  }
  return out;
}

TEST_F(HqueryQuery, MandatoryPatternAgainstItsLanguage) {
  struct row {
    std::vector<uint32_t> values;
    const char* language;  // over letters, "." any token
  } rows[] = {
      // b is an anchor: an optional a (with anything after it) before it,
      // an optional c right after it.
      {{0, 1024, 0}, "(a.*)?bc?"},
      // No anchor: each term optional; b and c share a value, so c never
      // follows b; other terms may come between a and what follows it.
      {{0, 1, 1}, "|a|(a.*)?b|(a.*)?c"},
      // Two anchors.
      {{2000, 0, 1500}, "a(.)*(b(.)*)?c"},
  };
  query_->mandatory = {id("a"), id("b"), id("c")};
  for (const row& r : rows) {
    query_->doc_mandatory = r.values;
    build_mandatory_pattern_qa_query(query_);
    FSOBJECT* f = query_->holder.pattern;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->props(f)->defaults[0], id("?"));
    const std::regex language(std::string("^(") + r.language + ")$");
    for (const std::string& s : all_sequences()) {
      std::vector<uint32_t> tokens;
      for (char c : s) tokens.push_back(id(std::string(1, c).c_str()));
      EXPECT_EQ(accepts(f, tokens, id("?")), std::regex_match(s, language))
          << r.language << " on \"" << s << "\"";
    }
  }
  // The anchor's label carries the flag 1, the others 0.
  query_->doc_mandatory = {0, 1024, 0};
  build_mandatory_pattern_qa_query(query_);
  FSOBJECT* f = query_->holder.pattern;
  std::set<std::pair<uint32_t, uint32_t>> flags;
  fso_trans_buf* buf = f->getTransX(f);
  for (uint32_t s = 0; s < f->nb_states; ++s)
    for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, t)) {
      uint32_t x[3];
      f->labelsX(f, x, t);
      flags.insert({x[0], x[2]});
    }
  f->freeTransX(f, buf);
  EXPECT_EQ(flags, (std::set<std::pair<uint32_t, uint32_t>>{
                       {id("a"), 0}, {id("b"), 1}, {id("c"), 0}, {id("?"), 0}}));
}

TEST_F(HqueryQuery, PreparedFromTheRequestState) {
  qa_state* qs = new_qa_state();
  // EXACT: one group per slot with a term among its alternatives.
  qs->pattern->pattern_text = "EXACT[a/b]";
  compile_qa_pattern(qs->pattern, &query_->vocabulary);
  ASSERT_NE(qs->pattern->match_fso, nullptr);
  set_term_slot(qs->slots, 0, 0, "a");
  set_term_slot(qs->slots, 0, 1, "nothere");
  set_term_slot(qs->slots, 0, 2, "b");
  set_term_slot(qs->slots, 1, 0, "CITY_");
  set_term_slot(qs->slots, 2, 0, "d");
  qs->question = "a zz d";
  tokenizer_o* words = new_from_charset_tokenizer_o("[a-z]");
  EXPECT_TRUE(prepare_qa_query(query_, qs, &query_->vocabulary, words));
  auto groups = [this] {
    std::vector<std::vector<uint32_t>> out;
    const qa_cursor_set* set = query_->cursors;
    for (uint32_t g = 0; g < set->group_count; ++g) {
      out.emplace_back();
      for (uint32_t c = 0; c < set->groups[g]->cursor_count; ++c)
        out.back().push_back(set->groups[g]->cursors[c]->term);
    }
    return out;
  };
  EXPECT_EQ(groups(), (std::vector<std::vector<uint32_t>>{{10, 11}, {13}}));
  EXPECT_EQ(query_->pattern_flag, 1);
  EXPECT_EQ(query_->holder.pattern, qs->pattern->match_fso);
  EXPECT_EQ(qs->term_ids, (std::vector<int32_t>{static_cast<int32_t>(id("a")), 100000000,
                                                static_cast<int32_t>(id("d")), QA_LIST_END}));

  // SCRAMBLE: the term groups of its slots; a concept is needed.
  struct row {
    const char* pattern;
    bool ready;
    std::vector<std::vector<uint32_t>> groups;
    const char* messages;
  } rows[] = {
      {"SCRAMBLE[<a,0>,<CITY_,1>,<the,0>,(<b,0>|<c,0>)]", true, {{10}, {11, 12}}, ""},
      {"SCRAMBLE[<a,0>,(<b,0>|<c,0>)]", false, {{10}, {11, 12}}, "No concept found\n"},
      {"SCRAMBLE[(<a,0>|<CITY_,1>),<zz,0>,<b,0>]",
       false,
       {{10}, {11}},
       "Inconsistent term types: CITY_ 0\nNo exemplars of term found: zz\n"},
      {"SCRAMBLE[]", false, {}, "No concept found\n"},
  };
  for (const row& r : rows) {
    reset_qa_pattern(qs->pattern);
    qs->pattern->pattern_text = r.pattern;
    diag_text.clear();
    set_p_diag(nullptr);
    compile_qa_pattern(qs->pattern, &query_->vocabulary);
    set_p_diag(to_diag_text);
    EXPECT_EQ(prepare_qa_query(query_, qs, &query_->vocabulary, nullptr), r.ready) << r.pattern;
    EXPECT_EQ(groups(), r.groups) << r.pattern;
    EXPECT_EQ(diag_text, r.messages) << r.pattern;
    EXPECT_EQ(qs->term_ids, std::vector<int32_t>{QA_LIST_END});
  }
  free_tokenizer_o(words, 0);
  free_qa_state(qs, 0);
}

TEST_F(HqueryQuery, OccurrencesFollowEveryTransition) {
  // Two branches that begin with the same term: "a b" and "a c".
  ASSERT_EQ(compile_qa_query_pattern(&query_->holder, "<a/1/0><b/1/1> | <a/1/0><c/1/1>",
                                     &query_->vocabulary),
            1);
  const std::vector<uint32_t> ids = {id("d"), id("a"), id("c")};
  qa_term_occurrences occ;
  occ.length = 3;
  occ.terms = ids;
  occ.content = {1, 1, 1};
  occ.skip = {0, 0, 0};
  occ.skip_length = {0, 0, 0};
  occ.document = 4;
  occ.context_offset = 9;
  qa_work* work = new_qa_work();
  qa_state* qs = new_qa_state();
  qs->term_ids = {QA_LIST_END};
  apply_hquery_pattern_tocc(work->answers, &occ, query_, qs, work);
  const cont_result* cr = work->matches;
  EXPECT_EQ(cr->document, 4);
  EXPECT_EQ(cr->context_offset, 9);
  ASSERT_EQ(cr->count, 1u);
  EXPECT_EQ(cr->term_lists[0], (std::vector<int32_t>{static_cast<int32_t>(id("c")), QA_LIST_END}));
  EXPECT_EQ(cr->starts[0], 1);
  EXPECT_EQ(cr->ends[0], 3);
  EXPECT_EQ(work->answers->nb_answers, 1u);
  // The window matcher follows the first transition only.
  hquery_text text;
  set_hquery_text(&text, ids.data(), 3, nullptr);
  cont_result* first_only = new_cont_result();
  match_hquery_text_cont(first_only, &text, query_);
  EXPECT_EQ(first_only->count, 0u);
  free_cont_result(first_only, 0);
  // A position that is not a content position takes only the default
  // symbol's transitions: "c" there matches nothing.
  occ.content = {1, 1, 0};
  apply_hquery_pattern_tocc(work->answers, &occ, query_, qs, work);
  EXPECT_EQ(work->matches->count, 0u);
  free_qa_state(qs, 0);
  free_qa_work(work, 0);
}

TEST_F(HqueryQuery, Displays) {
  hquery_text text;
  const uint32_t ids[] = {id("c"), id("a"), id("c")};
  set_hquery_text(&text, ids, 3, nullptr);
  text.vocabulary = terms_;
  EXPECT_EQ(
      written([](FILE* f,
                 const void* x) { display_hquery_text(f, static_cast<const hquery_text*>(x)); },
              &text),
      "HTEXT, NB_LOCAL_TERMS 2\nLOCAL ALPHABET:a,c\nSEQUENCE (3 TERMS):c,a,c\n");
  query_->mandatory = {id("a"), id("b")};
  query_->weight_terms = {id("c")};
  query_->weights = {2.5f};
  auto query_text = [this] {
    return written(
        [](FILE* f, const void* x) { display_qa_query(f, static_cast<const qa_query*>(x)); },
        query_);
  };
  EXPECT_EQ(query_text(),
            "HQUERY\nBOUNDS: 0 2 0 2\n2 mandatory terms: a,b\n1 weight terms: c:2.500000\n"
            "NO PATTERN\n");
  build_mandatory_pattern_qa_query(query_);
  EXPECT_EQ(query_text().rfind("HQUERY\nBOUNDS: 0 2 0 2\n2 mandatory terms: a,b\n1 weight terms: "
                               "c:2.500000\nPATTERN:\n",
                               0),
            0u);
}

}  // namespace
