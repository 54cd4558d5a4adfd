// Question and concept searches over an index of WordNet noun glosses
// (Debian package wordnet-base): each document "<noun> is <definition>",
// one context each, at context level 3. The questions' patterns are those
// of the question-answering tests, written in the pattern texts the
// question-answering layer makes; the answers are the ones those tests
// expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/path_tree.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fsobject.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/question_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_protocol.h"
#include "mvqa/hquery.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_query.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_templates.h"
#include "mvqa/term_list.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/wordnet_glosses.h"

namespace {

using search_request_test::context_holder;
using search_request_test::grammars;
using search_request_test::run_text;

struct gloss_index {
  mvix_test::scratch dir;
  search_test::collection col;
  std::vector<std::string> nouns;
  explicit gloss_index(size_t others) {
    const auto docs = wordnet_glosses::documents({"volcano", "glacier", "piano"}, others);
    for (const auto& words : docs) {
      search_test::model_doc d;
      d.date = 20200101;
      d.fields.resize(2);
      d.fields[1].push_back(words);
      col.docs.push_back(d);
      nouns.push_back(words[0]);
    }
    search_test::build(col, dir, "glosses", "3", "0", &nouns);
  }
  vix* index() const { return col.index.get(); }
};

gloss_index& small() {
  static gloss_index* g = new gloss_index(36);
  return *g;
}

// The "what is a <noun>" pattern of the question-answering tests (the noun,
// "is", an optional article, then two captured words) as the
// question-answering layer writes an automaton ("FSO[" text).
std::string what_is_pattern(const std::string& noun) {
  alph_o* words = new_string_alph_o(16);
  for (const char* w : {"?", noun.c_str(), "is", "a", "an", "the"}) words->find_or_add(words, w);
  ++words->refcount;  // ours; the pattern takes its own
  qa_pattern_holder holder;
  qa_vocabulary v;
  v.terms = words;
  const std::string expression =
      "<" + noun + "/1/0><is/1/0>(<a/0/0>|<an/0/0>|<the/0/0>)?<?/1/1><?/1/1>";
  std::string text;
  if (compile_qa_query_pattern(&holder, expression.c_str(), &v) == 1 && holder.pattern != nullptr)
    write_fso_pattern(&text, holder.pattern);
  if (holder.pattern != nullptr) holder.pattern->release(holder.pattern, 0);
  release_alph_o(words, 0);
  return text;
}

// A prepared question: its pattern text, one slot of exemplars.
void prepare(qa_state* qs, const std::string& pattern, const std::vector<std::string>& slot) {
  qs->status = 2;
  qs->pattern->pattern_text = pattern;
  qs->pattern->has_second_pattern = 0;
  qs->term_ids = {1, QA_LIST_END};
  qs->first_answer = 0;
  qs->last_answer = 9;
  qs->first_document = 0;
  qs->end_document = 10;
  clear_term_slots(qs->slots);
  for (size_t j = 0; j < slot.size(); ++j)
    set_term_slot(qs->slots, 0, static_cast<uint32_t>(j), slot[j].c_str());
}

TEST(QuestionSearch, WhatIsQuestionsOverGlosses) {
  if (!wordnet_glosses::available()) GTEST_SKIP() << wordnet_glosses::kDataNoun << " missing";
  gloss_index& g = small();
  ASSERT_EQ(g.col.docs.size(), 39u);
  context_holder ch;
  qa_state* qs = new_qa_state();
  qa_result* answers = new_qa_result();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"volcano", "mountain formed"},
      {"glacier", "slowly moving"},
      {"piano", "keyboard instrument"}};
  for (int round = 0; round < 2; ++round) {
    const uint32_t terms = g.index()->dict != nullptr ? g.index()->nb_terms : 0;
    for (const auto& [noun, answer] : expected) {
      const std::string pattern = what_is_pattern(noun);
      ASSERT_EQ(pattern.rfind("FSO[NB_STATES=", 0), 0u) << pattern;
      prepare(qs, pattern, {noun});
      reset_qa_result(answers);
      ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
      ASSERT_EQ(answers->nb_answers, 1u) << noun << " " << pattern;
      EXPECT_EQ(answers->answer_texts[0], answer);
      ASSERT_EQ(answers->nb_documents[0], 1);
      EXPECT_EQ(answers->document_urls[0][0], noun);
      EXPECT_EQ(answers->document_contexts[0][0].rfind(noun + " is ", 0), 0u);
      // Only the contexts holding the noun are visited.
      EXPECT_LE(ch.c->qa_work->contexts_visited, 3u);
    }
    // A noun that is no document's subject has no answer.
    prepare(qs, what_is_pattern("mountain"), {"mountain"});
    ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
    EXPECT_EQ(answers->nb_answers, 0u);
    EXPECT_EQ(g.index()->nb_terms, terms);  // the dictionary never grows
  }
  // A concept search asks the same question for its first answer and
  // document, extracting the contexts' concepts besides (these glosses
  // carry none).
  prepare(qs, what_is_pattern("glacier"), {"glacier"});
  qs->use_concepts = qs->all_concepts = 1;
  qs->last_answer = 1;
  qs->end_document = 1;
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  ASSERT_EQ(answers->nb_answers, 1u);
  EXPECT_EQ(answers->answer_texts[0], "slowly moving");
  EXPECT_EQ(answers->nb_documents[0], 1);
  EXPECT_EQ(answers->answers->nb_answers, 0u);
  qs->use_concepts = qs->all_concepts = 0;
  // The answer text of the protocol.
  prepare(qs, what_is_pattern("piano"), {"piano"});
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  std::string text;
  write_qa_answer_vix(&text, answers, g.index(), ch.c);
  EXPECT_EQ(text.rfind("NB_ANSWERS 1 1\nANSWER 0\nANS=keyboard instrument\nREL=5\nNB_DOCS 1 1\n"
                       "DOC 0\nID=0\nDOC_REL=",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\nURL=piano\nCONTEXT=piano is a keyboard instrument"), std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 20), "\nEND_DOC\nEND_ANSWER\n");
  free_qa_result(answers, 0);
  free_qa_state(qs, 0);
}

TEST(QuestionSearch, PatternKindsAndConditions) {
  if (!wordnet_glosses::available()) GTEST_SKIP() << wordnet_glosses::kDataNoun << " missing";
  gloss_index& g = small();
  context_holder ch;
  qa_state* qs = new_qa_state();
  qa_result* answers = new_qa_result();
  // Weighted term lists (compiled by the question-answering layer): the
  // optional entry is captured.
  prepare(qs, "EXACT[volcano/is/a/(mountain,?)]", {"volcano"});
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  ASSERT_EQ(answers->nb_answers, 1u);
  EXPECT_EQ(answers->answer_texts[0], "mountain");
  // A term the dictionary lacks matches nothing and is not added.
  const uint32_t terms = g.index()->nb_terms;
  prepare(qs, "EXACT[volcano/is/a/(zzqqzz,?)]", {"volcano"});
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  EXPECT_EQ(answers->nb_answers, 0u);
  EXPECT_EQ(g.index()->nb_terms, terms);
  // The word after "is" in every context holding "is", with a boolean
  // condition that keeps only the glacier's.
  const std::string after_is =
      "FSO[NB_STATES=2;(STATE=0,TYPE=0):-\"is\":1:0->1;"
      "(STATE=1,TYPE=0):-\"?\":1:1->2;(STATE=2,TYPE=5):]";
  const std::string three =
      "FSO[NB_STATES=3;(STATE=0,TYPE=0):-\"is\":1:0->1;"
      "(STATE=1,TYPE=0):-\"?\":1:1->2;(STATE=2,TYPE=5):]";
  prepare(qs, three, {"is"});
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  EXPECT_GT(answers->total_answers, 1u);
  EXPECT_EQ(ch.c->qa_work->contexts_visited, 39u);
  prepare(qs, three, {"is"});
  qs->bsearch_and = "^glacier^";
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  EXPECT_EQ(ch.c->qa_work->contexts_visited, 1u);
  ASSERT_EQ(answers->nb_answers, 1u);
  EXPECT_EQ(answers->answer_texts[0], "a");
  // Texts that are no automaton give no pattern, hence no answer.
  qs->bsearch_and.clear();
  for (const std::string& bad :
       {after_is.substr(0, 14), std::string("FSO[NB_STATES=x;]"), std::string("FSO[]")}) {
    prepare(qs, bad, {"is"});
    ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
    EXPECT_EQ(answers->nb_answers, 0u) << bad;
  }
  vix_lattice_pattern p;
  EXPECT_EQ(read_fso_text_pattern_vix(&p, "FSO[NB_STATES=2", g.index()), 0);
  ASSERT_EQ(read_fso_text_pattern_vix(&p, three.c_str(), g.index()), 1);
  ASSERT_EQ(p.arcs.size(), 3u);
  EXPECT_EQ(p.final, (std::vector<uint8_t>{0, 0, 1}));
  ASSERT_EQ(p.arcs[1].size(), 1u);
  EXPECT_EQ(p.arcs[1][0].label, p.answer_label);
  EXPECT_EQ(p.arcs[1][0].weight, 10000.0f);
  EXPECT_EQ(p.arcs[1][0].capture, 1);
  // Answer ranges: the last rank is clipped, the document range excludes
  // its end.
  prepare(qs, three, {"is"});
  qs->first_answer = 1;
  qs->last_answer = 1000;
  qs->end_document = 2;
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  EXPECT_EQ(answers->nb_answers, answers->total_answers - 1);
  for (uint32_t f = 0; f < answers->nb_answers; ++f) EXPECT_LE(answers->nb_documents[f], 2);
  free_qa_result(answers, 0);
  free_qa_state(qs, 0);
}

// A pattern's words meet the index's small letters: the question layer
// lowers ASCII capitals alone, so "Über" and "ÜBER" must still find "über";
// a name in ASCII capitals stays a concept's mark.
TEST(QuestionSearch, PatternWordsFoldBeyondAscii) {
  mvix_test::scratch dir;
  search_test::collection col;
  col.docs.resize(1);
  col.docs[0].fields.resize(2);
  col.docs[0].fields[1] = {{"über", "is", "rain"}};
  search_test::build(col, dir, "fold");
  if (HasFatalFailure()) return;
  const vix* index = col.index.get();
  const auto id = [index](const char* word) {
    std::string w = word;
    return lookup_vix_alph(index->dict, w.data(), 0, 0, 0, nullptr);
  };
  ASSERT_NE(id("über"), MV_NONE);
  const struct {
    const char* word;
    uint32_t label;  // MV_NONE: no arc
  } cases[] = {
      {"über", id("über")}, {"Über", id("über")}, {"ÜBER", id("über")},
      {"is", id("is")},     {"zzqq", MV_NONE},    {"RAIN", MV_NONE},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("FSO[NB_STATES=2;(STATE=0,TYPE=0):-\"") + c.word +
                             "\":1:0->1;(STATE=1,TYPE=5):]";
    vix_lattice_pattern p;
    ASSERT_EQ(read_fso_text_pattern_vix(&p, text.c_str(), index), 1) << c.word;
    ASSERT_EQ(p.arcs.size(), 2u);
    if (c.label == MV_NONE) {
      EXPECT_TRUE(p.arcs[0].empty()) << c.word;
    } else {
      ASSERT_EQ(p.arcs[0].size(), 1u) << c.word;
      EXPECT_EQ(p.arcs[0][0].label, c.label) << c.word;
    }
  }
}

TEST(QuestionSearch, AtMostAThousandContexts) {
  if (!wordnet_glosses::available()) GTEST_SKIP() << wordnet_glosses::kDataNoun << " missing";
  gloss_index g(1200);
  ASSERT_GT(g.col.docs.size(), 1000u);
  context_holder ch;
  qa_state* qs = new_qa_state();
  qa_result* answers = new_qa_result();
  prepare(qs,
          "FSO[NB_STATES=3;(STATE=0,TYPE=0):-\"is\":1:0->1;(STATE=1,TYPE=0):-\"?\":1:1->2;"
          "(STATE=2,TYPE=5):]",
          {"is"});
  qs->end_document = 100000;
  qs->last_answer = 100000;
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  EXPECT_EQ(ch.c->qa_work->contexts_visited, 1000u);
  // Every supporting context is among the first 1000 (one vdoc per
  // document, in order).
  const std::set<std::string> first(g.nouns.begin(), g.nouns.begin() + 1000);
  std::set<std::string> seen;
  for (uint32_t f = 0; f < answers->nb_answers; ++f)
    for (const std::string& url : answers->document_urls[f]) {
      EXPECT_EQ(first.count(url), 1u) << url;
      seen.insert(url);
    }
  EXPECT_EQ(seen.size(), first.size());  // nouns may repeat
  // The answer limit stops matching, not the walk.
  set_answer_limit_vix(3);
  ASSERT_EQ(run_qasearch_vix(answers, qs, g.index(), nullptr, ch.c), 1);
  EXPECT_EQ(answers->total_answers, 3u);
  EXPECT_EQ(ch.c->qa_work->contexts_visited, 1000u);
  set_answer_limit_vix(1000);
  free_qa_result(answers, 0);
  free_qa_state(qs, 0);
}

// The ranked concept answers of a question answer: the output and concept
// trees with each kept instance and its count, then the contexts.
TEST(QuestionSearch, AnswerSetOfConcepts) {
  if (!wordnet_glosses::available()) GTEST_SKIP() << wordnet_glosses::kDataNoun << " missing";
  gloss_index& g = small();
  context_holder ch;
  auto id = [&](const char* w) {
    std::string t = w;
    return static_cast<int32_t>(lookup_vix_alph(g.index()->dict, t.data(), 0, 0, 0, nullptr));
  };
  const auto at = [&](const char* noun) {
    return static_cast<int32_t>(std::find(g.nouns.begin(), g.nouns.end(), noun) - g.nouns.begin());
  };
  kqd* dict = new_kqd();
  dict->concept_tree = new_path_tree();
  add_path_tree(dict->concept_tree, "THING");
  add_child_path_tree(dict->concept_tree, 0, "FORM");
  qa_state* qs = new_qa_state();
  qa_result* r = new_qa_result();
  const int32_t mountain[] = {id("mountain"), id("formed"), QA_LIST_END};
  const int32_t slowly[] = {id("slowly"), id("moving"), QA_LIST_END};
  add_answer_occurrence(r->answers, id("is"), "FORM", mountain, at("volcano"), 0);
  add_answer_occurrence(r->answers, id("is"), "FORM", mountain, at("volcano"), 0);
  add_answer_occurrence(r->answers, id("is"), "FORM", slowly, at("glacier"), 0);
  ASSERT_EQ(rank_answers(r->answers, dict, qs), 1);
  std::string text;
  write_qa_answer_vix(&text, r, g.index(), ch.c);
  const std::string tree = "(THING,(FORM,\"slowly moving\"/1,\"mountain formed\"/2))\n";
  EXPECT_EQ(text.substr(0, 15 + 2 * tree.size()), "NB_ANSWERS 0 0\n" + tree + tree) << text;
  EXPECT_NE(text.find("NB_CONTEXT=2\nURL=volcano\nCONTEXT=volcano is a mountain formed"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nURL=glacier\nCONTEXT=glacier is "), std::string::npos) << text;
  free_qa_result(r, 0);
  free_qa_state(qs, 0);
  free_kqd(dict, 0);
}

TEST(QuestionSearch, RequestsAreReadAndPrepared) {
  if (!wordnet_glosses::available()) GTEST_SKIP() << wordnet_glosses::kDataNoun << " missing";
  gloss_index& g = small();
  context_holder ch;
  vix_search_context* c = ch.c;
  // Without a router no question is prepared: the answer lists none.
  EXPECT_EQ(run_text("QASEARCH FROM_A=1 TO_A=5 FROM_D=2 TO_D=10 FIELDS=\"a,b,c\" "
                     "QUERY={What is a volcano zzqqzz} CONCEPT_SET=\"p,q\" "
                     "BSEARCH_AND=\"^volcano^\" ENDRQ",
                     g.index(), ch),
            "NB_ANSWERS 0 0\n");
  const qasearch_params* p = c->request->qa;
  EXPECT_EQ(c->request->kind, VIX_REQUEST_QUESTION);
  EXPECT_EQ(p->first_answer, 1);
  EXPECT_EQ(p->last_answer, 5);
  EXPECT_EQ(p->first_document, 2);
  EXPECT_EQ(p->last_document, 10);
  EXPECT_EQ(p->fields, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(p->bsearch_and, "^volcano^");
  const qa_state* qs = p->state;
  EXPECT_EQ(qs->concepts, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(qs->use_concepts, 1);
  EXPECT_EQ(qs->status, 4);  // no router: given up
  EXPECT_EQ(qs->question, "What is a volcano zzqqzz");
  ASSERT_EQ(qs->term_ids.size(), 6u);
  std::string volcano = "volcano";
  EXPECT_EQ(qs->term_ids[3], static_cast<int32_t>(lookup_vix_alph(g.index()->dict, volcano.data(),
                                                                  0, 1, 0, nullptr)));
  EXPECT_EQ(qs->term_ids[4], 100000000);  // unknown, still in the list
  EXPECT_EQ(qs->term_ids[5], QA_LIST_END);
  EXPECT_EQ(qs->bsearch_and, "^volcano^");
  // What one request left in the state does not reach the next.
  c->request->qa->state->status = 1;
  c->request->qa->state->pattern->pattern_text = "EXACT[volcano/is/a/(mountain,?)]";
  EXPECT_EQ(run_text("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={volcano} "
                     "ENDRQ",
                     g.index(), ch),
            "NB_ANSWERS 0 0\n");
  EXPECT_EQ(c->request->qa->state->status, 4);
  // "__default" marks every concept; an empty question has no term.
  EXPECT_EQ(run_text("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={ } "
                     "CONCEPT_SET=\"__default\" ENDRQ",
                     g.index(), ch),
            "NB_ANSWERS 0 0\n");
  EXPECT_EQ(c->request->qa->state->all_concepts, 1);
  EXPECT_TRUE(c->request->qa->state->term_ids.empty());
  // A data source that does not open refuses the request.
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(run_text("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={x} "
                       "DATA_SOURCE=\"elsewhere\" ENDRQ",
                       nullptr, ch),
              "(refused)");
    EXPECT_TRUE(rec.saw(MV_ERROR, "can't load index for this query\n"));
  }
  // A composite of two copies answers (the merge is tested over parts
  // built apart in the typed-question tests).
  {
    vix* parts[2] = {load_vix_prefix(g.dir.path("glosses").c_str(), 0),
                     load_vix_prefix(g.dir.path("glosses").c_str(), 0)};
    ASSERT_NE(parts[0], nullptr);
    ASSERT_NE(parts[1], nullptr);
    vix* both = new_composite_vix(parts, 2);
    context_holder other;
    EXPECT_EQ(run_text("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={volcano} "
                       "ENDRQ",
                       both, other),
              "NB_ANSWERS 0 0\n");
    free_vix(both, 0);
  }
  // A concept search.
  EXPECT_EQ(run_text("CSEARCH MAX_ENTITIES=\"5\" SQUERY={glacier} CONCEPT_SET=\"__default\" ENDRQ",
                     g.index(), ch),
            "NB_ANSWERS 0 0\n");
  p = c->request->qa;
  EXPECT_EQ(c->request->kind, VIX_REQUEST_QUESTION);
  EXPECT_EQ(p->question, "glacier");
  EXPECT_EQ(p->state->max_instances, 5);
  EXPECT_EQ(p->state->max_concepts, 100000000);
  EXPECT_EQ(p->state->all_concepts, 1);
  EXPECT_EQ(p->last_answer, 1);
  EXPECT_EQ(p->last_document, 1);
}

// display_qa_result names the answers by the index's term dictionary: its
// text is the file text of the same table named by a string alphabet that
// holds the same texts under the same ids.
TEST(SearchQuestion, DisplayQaResultNamesTermsByTheDictionary) {
  const char* words[] = {"paris", "capital", "france", "is"};
  vix_alph* dict = new_vix_alph();
  alph_o* strings = new_string_alph_o(8);
  // The string alphabet numbers from 1: the dictionary's id 0 is a filler.
  std::string filler = "filler";
  ASSERT_EQ(lookup_vix_alph(dict, filler.data(), 1, 0, 1, nullptr), 0u);
  for (const char* w : words) {
    std::string t = w;
    const uint32_t id = lookup_vix_alph(dict, t.data(), 1, 0, 1, nullptr);
    ASSERT_EQ(strings->find_or_add(strings, w), id);
  }
  qa_answer_table* table = new_qa_answer_table();
  answer_candidate* c = new_answer_candidate();
  c->table = table;
  const std::vector<uint32_t> ids = {2, 4, 1};
  const std::string block = encode_window_block(ids.data(), 3);
  hquery_text w;
  set_hquery_text(&w, ids.data(), 3, nullptr);
  w.block = &block;
  w.text = "capital is paris";
  w.document = 3;
  std::vector<int32_t> terms = {1, QA_LIST_END};
  set_answer_candidate(c, 2, terms.data());
  c->score = 0.5f;
  c->window = &w;
  c->start = 2;
  c->end = 3;
  add_candidate_qa_answer_table(table, c);
  order_qa_answer_table(table);
  const std::vector<int32_t> case_map = {0, 1, 2, 3, 4};
  const std::string want = format_qa_result_file(table, strings, &case_map);
  EXPECT_NE(want.find("(paris)"), std::string::npos) << want;
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { display_qa_result(f, table, dict, &case_map); }),
            want);
  free_answer_candidate(c, 0);
  free_qa_answer_table(table, 0);
  release_alph_o(strings, 0);
  release_vix_alph(dict, 0);
}

}  // namespace
