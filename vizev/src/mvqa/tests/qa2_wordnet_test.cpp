// "What is ..." questions over real documents: WordNet noun glosses (Debian
// package wordnet-base), each document "<noun> is <gloss>", matched window
// by window and folded into one answer table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fsobject.h"
#include "mvqa/hquery.h"
#include "mvqa/hterm_info.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_query.h"
#include "mvqa/qa_request.h"
#include "testing/wordnet_glosses.h"

namespace {

using wordnet_glosses::words_of;

// Every text goes through one alphabet: SetUp interns all gloss words into terms_, and ask()
// compiles a pattern, looks up the question and numbers each document against it, so their ids
// agree. ask() matches one document at a time, accumulates into the caller's table and orders that
// table only after the last document. The table and state outlive a question, which lets the test
// check that a request leaves nothing behind.
class WordnetGlosses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wordnet_glosses::available()) GTEST_SKIP() << wordnet_glosses::kDataNoun << " missing";
    docs_ = wordnet_glosses::documents({"volcano", "glacier", "piano"}, 36);
    terms_ = new_string_alph_o(1000);
    terms_->find_or_add(terms_, "?");
    for (const auto& doc : docs_)
      for (const std::string& w : doc) terms_->find_or_add(terms_, w.c_str());
    // Built from terms_ only after the last document word is in, because ask() numbers the
    // documents with ids from the complete alphabet.
    info_ = build_hterm_info(terms_);
    query_ = new_qa_query();
    set_vocabulary_qa_query(query_, terms_, nullptr, 0);
  }
  void TearDown() override {
    // TearDown also runs after SetUp has skipped, when these pointers are still null.
    if (query_ != nullptr) free_qa_query(query_, 0);
    if (info_ != nullptr) free_hterm_info(info_, 0);
  }
  // The answers to "what is a <noun>", best first, as texts.
  std::vector<std::string> ask(const std::string& noun, qa_answer_table* table, qa_state* qs) {
    // The answer is the two words after the noun, "is" and an article.
    const std::string pattern =
        "<" + noun + "/1/0><is/1/0>(<a/0/0>|<an/0/0>|<the/0/0>)?" + "<?/1/1><?/1/1>";
    // For a text "volcano is a mountain formed", the optional group takes "a" and the two ?
    // elements, the only ones ending in /1, yield "mountain formed".
    EXPECT_EQ(compile_qa_query_pattern(&query_->holder, pattern.c_str(), &query_->vocabulary), 1);
    // The question's words are looked up and not added, so a word the glosses lack cannot enlarge
    // terms_.
    qs->term_ids.clear();
    for (const std::string& w : words_of("what is a " + noun))
      qs->term_ids.push_back(static_cast<int32_t>(find_alph_o(terms_, w.c_str())));
    qs->term_ids.push_back(QA_LIST_END);
    clear_qa_answer_table(table);
    cont_result* cr = new_cont_result();
    hquery_text window;
    for (size_t d = 0; d < docs_.size(); ++d) {
      std::vector<uint32_t> ids;
      for (const std::string& w : docs_[d]) ids.push_back(find_alph_o(terms_, w.c_str()));
      set_hquery_text(&window, ids.data(), static_cast<uint32_t>(ids.size()), info_);
      // One result serves all documents: it is emptied first and then given the document number,
      // before the match fills it.
      clear_cont_result(cr);
      cr->document = static_cast<int32_t>(d);
      match_hquery_text_cont(cr, &window, query_);
      accumulate_qa_answers(table, cr, qs);
    }
    free_cont_result(cr, 0);
    order_qa_answer_table(table);
    std::vector<std::string> answers;
    qa_vocabulary v;
    v.terms = terms_;
    for (int32_t a : table->order) {
      std::string text;
      for (int32_t id : table->answer_terms[static_cast<size_t>(a)])
        if (id != QA_LIST_END)
          text += (text.empty() ? "" : " ") + text_qa_vocabulary(&v, static_cast<uint32_t>(id));
      answers.push_back(text);
    }
    return answers;
  }
  std::vector<std::vector<std::string>> docs_;
  alph_o* terms_ = nullptr;
  hterm_info* info_ = nullptr;
  qa_query* query_ = nullptr;
};

TEST_F(WordnetGlosses, WhatIsQuestions) {
  ASSERT_EQ(docs_.size(), 39u);
  qa_answer_table* table = new_qa_answer_table();
  qa_state* qs = new_qa_state();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"volcano", "mountain formed"},
      {"glacier", "slowly moving"},
      {"piano", "keyboard instrument"}};
  std::vector<std::vector<std::string>> first;
  // Round 0 records the answers and round 1 repeats the questions on the same table and state, so
  // leftovers from earlier requests would show as a difference.
  for (int round = 0; round < 2; ++round) {
    const uint32_t vocabulary = terms_->size(terms_);
    for (size_t i = 0; i < expected.size(); ++i) {
      std::vector<std::string> answers = ask(expected[i].first, table, qs);
      ASSERT_EQ(answers.size(), 1u) << expected[i].first;
      EXPECT_EQ(answers[0], expected[i].second);
      if (round == 0)
        first.push_back(answers);
      else
        EXPECT_EQ(answers, first[i]);  // the same request, the same answers
    }
    // A noun that is no document's subject has no answer.
    EXPECT_TRUE(ask("mountain", table, qs).empty());
    EXPECT_EQ(terms_->size(terms_), vocabulary);  // nothing grows between requests
    // The last request found nothing, so the index is empty only if ask() cleared what the earlier
    // questions had put there.
    EXPECT_EQ(table->answer_index.size(), 0u);
  }
  free_qa_state(qs, 0);
  free_qa_answer_table(table, 0);
}

}  // namespace
