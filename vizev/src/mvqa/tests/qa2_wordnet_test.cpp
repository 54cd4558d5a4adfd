// "What is ..." questions over real documents: WordNet noun glosses (Debian
// package wordnet-base), each document "<noun> is <gloss>", matched window
// by window and folded into one answer table.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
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

namespace {

const char* const kDataNoun = "/usr/share/wordnet/data.noun";

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char ch : text + " ") {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

// The documents: the named nouns and the first 36 single-word nouns of the
// file, each "<noun> is <definition>" (the gloss up to its first ";").
std::vector<std::vector<std::string>> gloss_documents(const std::set<std::string>& wanted) {
  std::vector<std::vector<std::string>> docs;
  std::ifstream in(kDataNoun);
  std::string line;
  size_t others = 0;
  std::set<std::string> found;
  while (std::getline(in, line) && (others < 36 || found.size() < wanted.size())) {
    if (line.empty() || line[0] == ' ') continue;
    std::vector<std::string> fields;
    size_t bar = line.find(" | ");
    if (bar == std::string::npos) continue;
    std::string head = line.substr(0, bar);
    // offset lex_filenum ss_type w_cnt word lex_id ...
    size_t p = 0;
    for (int k = 0; k < 5 && p != std::string::npos; ++k) {
      size_t q = head.find(' ', p);
      fields.push_back(head.substr(p, q == std::string::npos ? q : q - p));
      p = q == std::string::npos ? q : q + 1;
    }
    if (fields.size() < 5 ||
        fields[4].find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
      continue;
    const std::string& noun = fields[4];
    bool named = wanted.count(noun) != 0 && found.count(noun) == 0;
    if (!named && others >= 36) continue;
    std::string gloss = line.substr(bar + 3);
    gloss = gloss.substr(0, gloss.find(';'));
    std::vector<std::string> doc{noun, "is"};
    for (const std::string& w : words_of(gloss)) doc.push_back(w);
    docs.push_back(doc);
    if (named)
      found.insert(noun);
    else
      ++others;
  }
  return docs;
}

class WordnetGlosses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::ifstream(kDataNoun).good()) GTEST_SKIP() << kDataNoun << " missing";
    docs_ = gloss_documents({"volcano", "glacier", "piano"});
    terms_ = new_string_alph_o(1000);
    terms_->find_or_add(terms_, "?");
    for (const auto& doc : docs_)
      for (const std::string& w : doc) terms_->find_or_add(terms_, w.c_str());
    info_ = build_hterm_info(terms_);
    query_ = new_qa_query();
    set_vocabulary_qa_query(query_, terms_, nullptr, 0);
  }
  void TearDown() override {
    if (query_ != nullptr) free_qa_query(query_, 0);
    if (info_ != nullptr) free_hterm_info(info_, 0);
  }
  // The answers to "what is a <noun>", best first, as texts.
  std::vector<std::string> ask(const std::string& noun, qa_answer_table* table, qa_state* qs) {
    // The answer is the two words after the noun, "is" and an article.
    const std::string pattern =
        "<" + noun + "/1/0><is/1/0>(<a/0/0>|<an/0/0>|<the/0/0>)?" + "<?/1/1><?/1/1>";
    EXPECT_EQ(compile_qa_query_pattern(&query_->holder, pattern.c_str(), &query_->vocabulary), 1);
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
    EXPECT_EQ(table->answer_index.size(), 0u);
  }
  free_qa_state(qs, 0);
  free_qa_answer_table(table, 0);
}

}  // namespace
