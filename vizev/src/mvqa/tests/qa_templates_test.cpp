// Predicate templates: question types found by the dictionary's question
// rules, slot texts, fact argument lists and template expansion.
#include "mvqa/qa_templates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_question.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_router.h"
#include "mvqa/question_lei.h"
#include "mvqa/term_list.h"
#include "mvqa/tests/kqd_fixture.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "testing/recording_handler.h"

namespace {

std::string slot_list(const term_slots* s) {
  std::string out;
  for (uint32_t i = 0; i < s->slot_count; ++i) {
    out += "[";
    for (uint32_t j = 0; i < s->alternatives.size() && j < s->counts[i]; ++j)
      out += (j > 0 ? "|" : "") + s->alternatives[i][j];
    out += "]";
  }
  return out;
}

void free_dict(kqd* d) { free_kqd(d, 0); }
using kqd_own = std::unique_ptr<kqd, free_fn<free_dict>>;
using state_own = owner_ptr<qa_state, free_qa_state>;
using lei_own = owner_ptr<question_lei, free_question_lei>;

// "John Smith" becomes the chain john, smith through a new state 4.
const char* const kPersonPattern =
    "FSO[NB_STATES=5;(STATE=0,TYPE=0):-\"john\":1:0->4;(STATE=1,TYPE=0):-\"works\":1:0->2;"
    "(STATE=2,TYPE=0):-\"for\":1:0->3;(STATE=3,TYPE=5):(STATE=4,TYPE=0):-\"smith\":1:0->1;]";

struct setup {
  kqd_fixture::dictionary_files fs;
  kqd_own dict{build_kqd(fs.config.c_str())};
  lei_own lei{new_question_lei()};
  state_own qs{new_qa_state()};
  setup() {
    kqd_fixture::fold_case(lei.get());
    qs->status = 3;
  }
  void ask(const char* question) {
    qs->question = question;
    qs->status = 3;
    apply_predicate_template(qs.get(), dict.get(), lei.get());
  }
};

TEST(QaPredicateTemplates, QuestionTypeGivesSlotsConstraintAndPattern) {
  setup s;
  ASSERT_NE(s.dict, nullptr);
  ASSERT_NE(s.dict->question_rules, nullptr);
  s.qs->use_concepts = s.qs->all_concepts = 1;
  s.lei->trace = 1;
  s.ask("Who does John Smith work for?");
  EXPECT_EQ(s.qs->status, 2);
  EXPECT_EQ(slot_list(s.qs->slots), "[john][smith][works][for][COMP_]");
  EXPECT_EQ(s.qs->concepts, (std::vector<std::string>{"COMP_"}));
  EXPECT_EQ(s.qs->bsearch_and, "employee:John Smith");
  EXPECT_EQ(s.qs->pattern->pattern_text, kPersonPattern);
  EXPECT_EQ(s.qs->pattern->has_second_pattern, 0u);
  EXPECT_EQ(s.lei->trace_texts[0],
            "John Smith works for COMP\n\nQQL_QUERY_NBOOL 5 entries\njohn \nsmith \nworks \nfor "
            "\nCOMP_ \n");
  EXPECT_EQ(s.lei->trace_texts[1], kPersonPattern);

  // The same question again gives the same pattern; the dictionary's own
  // template gains no label from the questions.
  alph_o* shared = s.dict->templates[0]->getAlph(s.dict->templates[0], 0);
  const uint32_t labels = shared->size(shared);
  reset_qa_state(s.qs.get());
  s.ask("Who does Mary work for?");
  EXPECT_EQ(s.qs->pattern->pattern_text,
            "FSO[NB_STATES=4;(STATE=0,TYPE=0):-\"mary\":1:0->1;(STATE=1,TYPE=0):-\"works\":1:0->2;"
            "(STATE=2,TYPE=0):-\"for\":1:0->3;(STATE=3,TYPE=5):]");
  s.ask("Who does John Smith work for?");
  EXPECT_EQ(s.qs->pattern->pattern_text, kPersonPattern);
  EXPECT_EQ(shared->size(shared), labels);

  // Without a bundle of the caller's a call makes its own (case kept: the
  // question's own capitals do not match the rules' lower-case names).
  state_own other(new_qa_state());
  other->question = "who does john work for";
  other->status = 3;
  EXPECT_EQ(apply_predicate_template(other.get(), s.dict.get()), 0);
  EXPECT_EQ(other->status, 2);
  EXPECT_EQ(other->bsearch_and, "employee:john");
}

TEST(QaPredicateTemplates, WithoutFactQueryStringOrTemplate) {
  setup s;
  vizev_testing::recording_handler rec;
  // No fact: the state is left as it was.
  s.qs->pattern->pattern_text = "before";
  s.ask("What is Acme?");
  EXPECT_EQ(s.qs->status, 3);
  EXPECT_EQ(s.qs->slots->slot_count, 0u);
  EXPECT_EQ(s.qs->pattern->pattern_text, "before");
  // A predicate without query string: unchanged too.
  const std::string query = s.dict->query_strings.at("employer_of");
  s.dict->query_strings.erase("employer_of");
  s.ask("Who does Mary work for?");
  EXPECT_EQ(s.qs->status, 3);
  EXPECT_TRUE(s.qs->bsearch_and.empty());
  // Without a template: slots and constraint filled, a warning, no pattern.
  s.dict->query_strings["employer_of"] = query;
  s.dict->template_names.clear();
  s.ask("Who does Mary work for?");
  EXPECT_EQ(s.qs->status, 3);
  EXPECT_EQ(slot_list(s.qs->slots), "[mary][works][for][COMP_]");
  EXPECT_EQ(s.qs->bsearch_and, "employee:Mary");
  EXPECT_EQ(s.qs->pattern->pattern_text, "before");
  EXPECT_TRUE(rec.saw(MV_WARNING, "No template associated to that predicate employer_of"));
  EXPECT_EQ(rec.count(), 1u);
  // A dictionary without question rules finds nothing.
  lei_data* rules = s.dict->question_rules;
  s.dict->question_rules = nullptr;
  s.ask("Who does Mary work for?");
  EXPECT_EQ(s.qs->status, 3);
  s.dict->question_rules = rules;
}

TEST(QaPredicateTemplates, FactArgumentsAndExpansion) {
  setup s;
  s.ask("Who does John Smith work for?");
  ASSERT_EQ(get_nb_facts_lei_result(s.lei->result), 1u);
  tokenizer_o* tokenizer = template_tokenizer(s.dict.get());
  ASSERT_NE(tokenizer, nullptr);
  const lei_data* data = s.dict->question_rules;
  std::string out;
  struct row {
    tokenizer_o* tokenizer;
    int lower;
    const char* expected;
  } rows[] = {{tokenizer, 0, "$PERSON=John/Smith"},
              {tokenizer, 1, "$PERSON=john/smith"},
              {nullptr, 0, "$PERSON=John/Smith"}};
  for (const row& r : rows) {
    EXPECT_EQ(write_fact_arguments(&out, 0, r.tokenizer, s.lei->result, data, r.lower), 1);
    EXPECT_EQ(out, r.expected);
  }
  EXPECT_EQ(write_fact_arguments(&out, 5, tokenizer, s.lei->result, data, 0), 1);
  EXPECT_EQ(out, "");
  vizev_testing::recording_handler rec;
  EXPECT_EQ(expand_fact_template(&out, "$PERSON-$NOPE.", 0, s.lei->result, data), 1);
  // "-" belongs to names: "$PERSON-" names no argument.
  EXPECT_EQ(out, ".");
  EXPECT_TRUE(rec.saw(MV_WARNING, "No argument of type PERSON- in the extracted predicate"));
  rec.clear();
  EXPECT_EQ(expand_fact_template(&out, "[$PERSON] $NOPE.", 0, s.lei->result, data), 1);
  EXPECT_EQ(out, "[John Smith] .");
  EXPECT_TRUE(rec.saw(MV_WARNING, "No argument of type NOPE in the extracted predicate"));
  // An emptied template automaton has no state.
  ASSERT_NE(s.lei->template_fso, nullptr);
  EXPECT_EQ(clear_template_fso(s.lei->template_fso), 0);
  EXPECT_EQ(s.lei->template_fso->nb_states, 0u);
}

TEST(QaPredicateTemplates, SlotTextsThroughTheRulesTokenizer) {
  setup s;
  // The rules' tokenizer reads letters only: "Smith-Jones" is two words;
  // the "&" after them leaves one slot empty, the one after the
  // alternatives moves on to the next.
  fill_term_slots(s.qs.get(), "Smith-Jones&(a b|c)&x", s.dict.get(), s.lei.get());
  EXPECT_EQ(slot_list(s.qs->slots), "[smith][jones][][a b|c][x]");
  // A classifier of the dictionary passes the words it classifies over.
  concepts* set = concepts_fixture::classifier_set({"NOISE"}, {"the,\nof,\n"});
  classifier* words = set->tx_data_->combined_classifier;
  ASSERT_NE(words, nullptr);
  ref_take(words->refcount);
  free_concepts(set, 0);
  s.dict->word_classifier = words;
  fill_term_slots(s.qs.get(), "the capital of PERSON", s.dict.get(), s.lei.get());
  EXPECT_EQ(slot_list(s.qs->slots), "[capital][PERSON_]");
}

TEST(QaPredicateTemplates, PrepareWithTheRoutersDictionary) {
  setup s;
  vis_router* router = new_vis_router();
  router->dict = s.dict.release();
  qa_search* search = new_qa_search();
  ASSERT_NE(search->lei, nullptr);
  kqd_fixture::fold_case(search->lei);
  qa_state* qs = new_qa_state();
  parse_answer_request(qs, "GSEARCH:Who does John Smith work for?\n");
  ASSERT_EQ(qs->status, 3);
  prepare_question_qa(qs, router, search);
  EXPECT_EQ(qs->status, 2);
  EXPECT_EQ(qs->pattern->pattern_text, kPersonPattern);
  EXPECT_EQ(slot_list(qs->slots), "[john][smith][works][for][COMP_]");
  EXPECT_EQ(get_question_rules_vis_router(router), router->dict->question_rules);
  // A question the rules do not recognise: the synonym dictionary path is
  // never tried; nothing is prepared.
  free_qa_state(qs, 0);
  qs = new_qa_state();
  parse_answer_request(qs, "GSEARCH:where is london\n");
  prepare_question_qa(qs, router, search);
  EXPECT_EQ(qs->status, 3);
  EXPECT_TRUE(qs->pattern->pattern_text.empty());
  free_qa_state(qs, 0);
  free_qa_search(search, 0);
  free_vis_router(router, 0);
}

}  // namespace
