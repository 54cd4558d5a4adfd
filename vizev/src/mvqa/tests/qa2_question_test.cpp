// Router configuration, question handling paths and slot texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fsobject.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_config.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_question.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_router.h"
#include "mvqa/qa_templates.h"
#include "mvqa/syndic.h"
#include "mvqa/term_list.h"
#include "mvqa/tests/qa_fixture.h"
#include "mvstd/encoding.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/tx/tx_context.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

// A question is taken from a router configuration and a parsed request to its pattern, status and
// slots, and the word and slot helpers are then checked on their own. The QaQuestion fixture
// builds a collection in a temporary directory, and its tests write router.cfg there and load a
// router from it. One qa_state carries the question between calls: parse_answer_request fills it,
// then prepare_question_qa reads it and leaves its outcome in status. The diagnostic callback and
// the inexact switch belong to no object, so TearDown puts them back for the next test.
void quiet(const char*) {}

// Renders slots as bracketed groups, so two slots with two and one alternatives give
// "[paris|london][capital]". The size check lets a slot that is counted but has no alternatives
// entry print as "[]".
std::string slots(const term_slots* s) {
  std::string out;
  for (uint32_t i = 0; i < s->slot_count; ++i) {
    out += "[";
    for (uint32_t j = 0; i < s->alternatives.size() && j < s->counts[i]; ++j)
      out += (j > 0 ? "|" : "") + s->alternatives[i][j];
    out += "]";
  }
  return out;
}

class QaQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vizev_testing::temp_path("qa2q");
    mkdir(dir_.c_str(), 0700);
    c_ = qa_fixture::make_collection(dir_);
    set_p_diag(quiet);
  }
  void TearDown() override {
    set_p_diag(nullptr);
    set_inexact_matches_qa(0);
    // rmdir removes an empty directory only, so a new file written into dir_ has to join this
    // list. Names that are absent do no harm, since the result of remove is not looked at.
    for (const char* f : {"qa.noise", "qa.qpattern", "qpattern.cm", "tkzo.bin", "qa.concepts",
                          "syndic.src", "syndic.elide", "qa.syndic", "router.cfg"})
      std::remove(c_.path(f).c_str());
    rmdir(dir_.c_str());
  }
  // Successive calls in a test reuse the one router.cfg path; the caller frees the router it gets.
  vis_router* router(const std::string& text) {
    qa_fixture::write_text(c_.path("router.cfg"), text);
    return load_config_vis_router(c_.path("router.cfg").c_str());
  }
  std::string dir_;
  qa_fixture::collection c_;
};

TEST_F(QaQuestion, RouterConfiguration) {
  const std::string qsy = "qsy:" + dir_ + ":qa\r\n", syn = "syndic:" + c_.path("qa.syndic") + "\n";
  vis_router* r = router(qsy + syn);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->config, nullptr);
  ASSERT_NE(r->config->dict, nullptr);
  // The dictionary reads the service's questions as UTF-8, the encoding of
  // a built tagger: under the context's default every match of such a
  // tagger was refused with an encoding error.
  ASSERT_NE(r->config->dict->context, nullptr);
  EXPECT_EQ(r->config->dict->context->tx->encoding, encoding_id("utf-8"));
  free_vis_router(r, 0);
  r = router("qsy:" + dir_ + "\n" + syn);  // no second colon: ignored
  EXPECT_EQ(r->config, nullptr);
  free_vis_router(r, 0);
  // The second configuration wins (the first is released); the dictionary
  // went to the first.
  r = router(qsy + syn + qsy + "other line\n");
  ASSERT_NE(r->config, nullptr);
  // A syndic line attaches to the configuration in force when it is read, so it has to follow the
  // last qsy line to take effect.
  EXPECT_EQ(r->config->dict, nullptr);
  EXPECT_EQ(r->trace, 0);
  EXPECT_EQ(get_question_rules_vis_router(r), nullptr);
  // Owner and count rules.
  r->owner = 5;
  r->refcount = 2;
  // The second argument must equal owner for the call to count: 4 leaves the count at 2, 5 lowers
  // it to 1, and the next 5 gives up the last reference, after which r must not be read.
  free_vis_router(r, 4);
  EXPECT_EQ(r->refcount, 2);
  free_vis_router(r, 5);
  EXPECT_EQ(r->refcount, 1);
  free_vis_router(r, 5);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_config_vis_router(c_.path("missing.cfg").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, c_.path("missing.cfg") + ": cannot open file\n"));
}

TEST_F(QaQuestion, FourPaths) {
  vis_router* r = router("qsy:" + dir_ + ":qa\nsyndic:" + c_.path("qa.syndic") + "\n");
  ASSERT_NE(r->config, nullptr);
  qa_search* search = new_qa_search();
  qa_state* qs = new_qa_state();
  // The state is shared by the questions below, so template_mode is set after the reset, which
  // would zero it, and both pattern texts are emptied so that an earlier question's text cannot
  // satisfy a later check.
  auto prepare = [&](const char* question, int32_t template_mode) {
    reset_qa_state(qs);
    parse_answer_request(qs, (std::string("GSEARCH:") + question + "\n").c_str());
    qs->template_mode = template_mode;
    qs->pattern->pattern_text.clear();
    qs->pattern->second_pattern_text.clear();
    // The result is 1 even for a question that ends without a pattern; the outcome is read from
    // status.
    EXPECT_EQ(prepare_question_qa(qs, r, search), 1);
    return qs->status;
  };
  // Template mode: the query text is a slot text.
  EXPECT_EQ(prepare("(paris|london)&capital", 1), 2);
  EXPECT_EQ(slots(qs->slots), "[paris|london][capital]");
  // Synonym dictionary.
  EXPECT_EQ(prepare("where is london", 0), 2);
  EXPECT_EQ(qs->pattern->pattern_text,
            "EXACT[where/is/london|where/is/the/london][s/<V:be>/is,are,am,were,was]"
            "[s/<V:have>/has,had,have][s/CITY_/LOCATION_]");
  // The slots follow the words asked, so the "the" of the second EXACT variant gets none.
  EXPECT_EQ(slots(qs->slots), "[where][is][london]");
  // Inexact fallback, then the same with the switch off.
  set_inexact_matches_qa(1);
  EXPECT_EQ(prepare("who is the author of Frankenstein", 0), 2);
  // The question word becomes the type WHO, flagged 1; "is", "the" and "of" drop out, and the
  // other words are put in small letters.
  EXPECT_EQ(qs->pattern->pattern_text, "SCRAMBLE[<WHO,1>,<author,0>,<frankenstein,0>]");
  EXPECT_EQ(slots(qs->slots), "[author][frankenstein]");
  set_inexact_matches_qa(0);
  EXPECT_EQ(prepare("who is the author of Frankenstein", 0), 4);

  // No router or no configuration: no pattern.
  EXPECT_EQ(prepare_question_qa(qs, nullptr, search), 1);
  EXPECT_EQ(qs->status, 4);
  vis_router* bare = new_vis_router();
  // Status is already 4 from the call before, so it is moved away first; otherwise the next check
  // would prove nothing.
  qs->status = 3;
  prepare_question_qa(qs, bare, search);
  EXPECT_EQ(qs->status, 4);
  // With a question-type dictionary the synonym dictionary is not tried.
  bare->config = r->config;
  bare->dict = new_kqd();
  qs->status = 3;
  prepare_question_qa(qs, bare, search);
  EXPECT_EQ(qs->status, 3);
  // The configuration is borrowed from r, so it is detached here to keep it from being released
  // twice.
  bare->config = nullptr;
  free_vis_router(bare, 0);
  free_qa_state(qs, 0);
  free_qa_search(search, 0);
  free_vis_router(r, 0);
}

TEST_F(QaQuestion, DictionaryParseWithoutQuestionTerms) {
  // Removed before the router loads, so that the configuration is built without it.
  std::remove(c_.path("qpattern.cm").c_str());
  vis_router* r = router("qsy:" + dir_ + ":qa\nsyndic:" + c_.path("qa.syndic") + "\n");
  ASSERT_NE(r->config, nullptr);
  qa_search* search = new_qa_search();
  qa_state* qs = new_qa_state();
  parse_answer_request(qs, "GSEARCH:where is london\n");
  prepare_question_qa(qs, r, search);
  EXPECT_EQ(qs->status, 2);
  EXPECT_EQ(qs->pattern->pattern_text.rfind("EXACT[", 0), 0u);
  EXPECT_EQ(qs->pattern->second_pattern_text, "SCRAMBLE[]");
  EXPECT_EQ(qs->pattern->has_second_pattern, 0u);
  free_qa_state(qs, 0);
  free_qa_search(search, 0);
  free_vis_router(r, 0);
}

TEST(QaQuestionWords, ConceptFormOfAWord) {
  // A word made up wholly of A to Z gets the mark. The empty word has no letter to break that rule
  // and becomes "_", while a digit, a small letter or a byte beyond ASCII leaves the word as it
  // is.
  const std::pair<const char*, const char*> rows[] = {
      {"PERSON", "PERSON_"}, {"", "_"},
      {"A", "A_"},           {"Person", "Person"},
      {"A1", "A1"},          {"LONDON_", "LONDON_"},  // "_" is no capital
      {"london", "london"},  {"\xc3\x89T\xc3\x89", "\xc3\x89T\xc3\x89"}};
  std::string out = "stale";
  for (const auto& [word, want] : rows) {
    EXPECT_EQ(mark_concept_word(&out, word), 1);
    EXPECT_EQ(out, want) << word;
  }
}

TEST(QaTemplates, SlotTextsAndConceptNames) {
  qa_state* qs = new_qa_state();
  fill_term_slots(qs, "(a|b)&word", nullptr);
  EXPECT_EQ(slots(qs->slots), "[a|b][word]");
  fill_term_slots(qs, "word&(a|b)", nullptr);
  // A group after "&" has an empty slot before it, so three slots come out here against two for
  // the reverse order.
  EXPECT_EQ(slots(qs->slots), "[word][][a|b]");
  fill_term_slots(qs, "Capital of PERSON", nullptr);
  EXPECT_EQ(slots(qs->slots), "[capital][of][PERSON_]");
  EXPECT_TRUE(qs->concepts.empty());
  qs->use_concepts = qs->all_concepts = 1;
  fill_term_slots(qs, "PERSON LOC", nullptr);
  EXPECT_EQ(qs->concepts, (std::vector<std::string>{"PERSON_", "LOC_"}));
  EXPECT_EQ(qs->nb_concepts, 2);
  // A long-lived state does not keep them past its reset.
  reset_qa_state(qs);
  EXPECT_TRUE(qs->concepts.empty());
  fill_term_slots(qs, "(a|b", nullptr);
  EXPECT_EQ(qs->slots->slot_count, 1u);
  EXPECT_EQ(concept_form(""), "_");
  EXPECT_EQ(concept_form("ABC"), "ABC_");
  // Unlike mark_concept_word, which returns "Person" unchanged, concept_form puts a word that is
  // no concept in small letters.
  EXPECT_EQ(concept_form("AbC"), "abc");
  EXPECT_EQ(concept_form("A1"), "a1");
  // Other words in the index's small letters, capitals beyond ASCII too.
  EXPECT_EQ(concept_form("ÜBER"), "über");
  EXPECT_EQ(concept_form("Émile"), "émile");
  free_qa_state(qs, 0);

  alph_o* terms = new_string_alph_o(4);
  terms->find_or_add(terms, "?");
  qa_vocabulary v;
  v.terms = terms;
  FSOBJECT* fso = new_qa_pattern_fso(&v);
  // The added state gets number 0 and has no transitions, hence nothing between the colon and the
  // closing bracket.
  fso->addState(fso);
  std::string text;
  write_fso_pattern(&text, fso);
  EXPECT_EQ(text, "FSO[NB_STATES=1;(STATE=0,TYPE=0):]");
  fso->release(fso, 0);  // and with it the alphabet
}

}  // namespace
