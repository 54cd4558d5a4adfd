// Items of a sentence from tokens and the morphological dictionary: roots,
// tags, their relations and the word-part detours.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/fsrules_compile.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/ssem_db.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_build.h"
#include "mvtcat/facts/tei_graph.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "mvtcat/tests/facts_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/mdic_pairs.h"
#include "testing/recording_handler.h"

namespace {

using namespace facts_fixture;

// A data with a dictionary, a tokenizer and an alphabet, and a context whose sentence state the
// tests read directly. s is borrowed from the context and is valid as long as c is.
struct setup {
  data_own d{new_lei_data()};
  context_own c{new_lei_context()};
  tei* s;
  explicit setup(const mdic_pairs::pair_list& pairs) {
    d->dictionary = mdic_pairs::build(pairs);
    // Each object is stored in the data and then adopted, so the data holds the reference and the
    // test does not free it.
    adopt_ref(d->dictionary);
    d->tokenizer = new_from_charset_tokenizer_o("[a-z]");
    adopt_ref(d->tokenizer);
    d->alphabet = alp_dic_d143_as_alph_o(new_alp_dic_d143(10));
    adopt_ref(d->alphabet);
    s = c->state;
  }
  // The text has to be set before the build, which works on the state's current text. Returns the
  // number of tokens.
  uint32_t build(const char* text) {
    set_text_tei(s, text);
    return build_tei_from_mdic(s, d.get(), c.get());
  }
  // Uses the alphabet of the state, so it is meant for items after build().
  std::string label(uint32_t item) {
    string_own t(new_d_string(8));
    string_of_id_alph_o(s->alphabet, t.get(), s->items[item]->label);
    return t->buf;
  }
  // (source label, type, target label) of every relation.
  std::set<std::tuple<std::string, uint32_t, std::string>> relations() {
    // A set of labels makes the comparison independent of item numbers and of the order in which
    // relations were stored.
    std::set<std::tuple<std::string, uint32_t, std::string>> out;
    for (const tei_relation& r : s->relations)
      out.emplace(label(r.source), r.type, label(r.target));
    return out;
  }
};

TEST(FactsTeiBuild, RootsTagsAndAlternatives) {
  setup f({{"x", "a:N"}, {"x", "b:V"}, {"x", "a:A"}});
  ASSERT_EQ(f.build("x"), 1u);
  std::vector<std::string> labels;
  for (uint32_t i = 0; i < f.s->items.size(); ++i) labels.push_back(f.label(i));
  // Three analyses give six items: the token, two roots and three tags. The second analysis with
  // root "a" finds r_a already there and adds only its tag.
  EXPECT_EQ(labels, (std::vector<std::string>{"x", "r_a", ":N", "r_b", ":V", ":A"}));
  using rel = std::tuple<std::string, uint32_t, std::string>;
  // Each later tag is linked by TREL_POS_ALT to every earlier tag of the token, so three tags give
  // three such relations: V to N, A to N and A to V.
  EXPECT_EQ(f.relations(), (std::set<rel>{{"x", TREL_ROOT, "r_a"},
                                          {"x", TREL_ROOT, "r_b"},
                                          {"x", TREL_POS, ":N"},
                                          {"x", TREL_POS, ":V"},
                                          {"x", TREL_POS, ":A"},
                                          {"r_a", TREL_ROOT_POS, ":N"},
                                          {"r_b", TREL_ROOT_POS, ":V"},
                                          {"r_b", TREL_ROOT_POS, ":A"},
                                          {":V", TREL_POS_ALT, ":N"},
                                          {":A", TREL_POS_ALT, ":N"},
                                          {":A", TREL_POS_ALT, ":V"}}));
}

TEST(FactsTeiBuild, DetourStatesFollowTheTokenBoundaries) {
  setup f({{"a", "a:D"}, {"dog", "dog:N"}, {"runs", "run:V"}, {"zzz", "zzz:X"}});
  ASSERT_EQ(f.build("a dog runs"), 3u);
  const tei_graph* g = f.s->graph;
  // Three tokens have four boundaries, states 0 to 3. Two more states per token follow from 4 on,
  // so token 1 gets 4 + 2 * 1 = 6 and 7, and the total is 10.
  EXPECT_EQ(g->nb_states, 10u);
  // Token 1 ("dog"): "#wp" from 1 to E = 6, the word from 6 to I = 7, the
  // tag from 7 to 2.
  std::vector<std::tuple<std::string, uint32_t>> from1, from6, from7;
  auto arcs = [&](uint32_t st) {
    std::vector<std::tuple<std::string, uint32_t>> out;
    string_own t(new_d_string(8));
    // The arcs lie in one flat array and each number returned is the start of a record, with the
    // target state at offset 3 and the label at offset 4.
    for (uint32_t a : arcs_of_state_tei_graph(g, st)) {
      string_of_id_alph_o(f.s->alphabet, t.get(), g->arcs[a + 4]);
      out.emplace_back(t->buf, g->arcs[a + 3]);
    }
    return out;
  };
  using arc = std::tuple<std::string, uint32_t>;
  // The direct arcs let a rule read the token as word, root or tag, but only one of them. The path
  // 1, 6, 7, 2 reads "#wp", "dog" and ":N" in turn, so one rule can test both word and tag.
  EXPECT_EQ(arcs(1), (std::vector<arc>{{"dog", 2}, {"r_dog", 2}, {"#wp", 6}, {":N", 2}}));
  EXPECT_EQ(arcs(6), (std::vector<arc>{{"dog", 7}}));
  EXPECT_EQ(arcs(7), (std::vector<arc>{{":N", 2}}));
  // A second tokenizer before the next reset is reported and used.
  vizev_testing::recording_handler h;
  tokenizer_o* other = new_from_charset_tokenizer_o("[a-z]");
  tokenize_tei(f.s, other);
  EXPECT_TRUE(h.saw(MV_ERROR, "Incompatible tokenizer"));
  free_tokenizer_o(other, 0);
}

}  // namespace

namespace {

TEST(FactsTeiBuild, LightConceptMatches) {
  const std::string conf = concepts_fixture::temp_file_with(
      "CLASSIFIER:CITY:new york\nCLASSIFIER:CITY:paris\nCLASSIFIER:PLACE:paris\n"
      "REGEX:NUM:[0-9]+\nREGEX:CODE:A[0-9]\n");
  tokenizer_o* t = new_from_charset_tokenizer_o("[a-zA-Z0-9]");
  // The hold is given back by free_tokenizer_o at the end of the test.
  ref_take(t->refcount);  // the test's own hold
  light_concepts* lc = build_from_conf_light_concepts(conf.c_str(), t);
  // Removed before the check, so a failed build leaves no file behind.
  std::remove(conf.c_str());
  ASSERT_NE(lc, nullptr);
  std::unique_ptr<light_matches, free_fn<free_light_matches>> m(new_light_matches());
  const char* text = "paris and new york 12 A1";
  ASSERT_EQ(match_light_concepts_lei(m.get(), text, lc), 1);
  using row = std::tuple<std::string, uint32_t, uint32_t, uint32_t, uint32_t>;
  // Each row is name, first and last token, first and last byte, with both ends included: "new
  // york" is tokens 2 to 3 and bytes 10 to 17. "paris" belongs to two classifiers and gives two
  // rows.
  std::set<row> got;
  for (uint32_t i = 0; i < m->count; ++i) {
    const light_match& x = m->list[i];
    got.emplace(x.name, x.first_token, x.last_token, x.first_byte, x.last_byte);
  }
  // "2" inside "12" is dropped; "1" of "A1" is a match of its own.
  EXPECT_EQ(got, (std::set<row>{{"CITY", 0, 0, 0, 4},
                                {"PLACE", 0, 0, 0, 4},
                                {"CITY", 2, 3, 10, 17},
                                {"NUM", 4, 4, 19, 20},
                                {"NUM", 5, 5, 23, 23},
                                {"CODE", 5, 5, 22, 23}}));
  // As items of a sentence: spans of tokens.
  setup f(mdic_pairs::pair_list{{"paris", "paris:NP"}});
  // The data takes over the light concepts here, so the test does not free them itself.
  f.d->light = lc;
  adopt_ref(lc);
  set_text_tei(f.s, text);
  build_tei_from_mdic(f.s, f.d.get(), f.c.get());
  options_own o(new_lei_options(0));
  // Runs after the build, because the concept items are added to a sentence that already has its
  // tokens.
  add_light_concept_items_lei(f.s, f.d.get(), o.get(), f.c.get());
  std::set<std::tuple<std::string, uint32_t, uint32_t>> items;
  for (uint32_t i = 0; i < f.s->items.size(); ++i)
    if (f.s->items[i]->kind == TEI_CONCEPT)
      items.emplace(f.label(i), f.s->items[i]->span->first, f.s->items[i]->span->end);
  // The end of an item's span is one past its last token, unlike in the matches: tokens 2 to 3
  // become 2 and 4. The six matches give six concept items.
  EXPECT_EQ(items.count({"CITY", 2, 4}), 1u);
  EXPECT_EQ(items.size(), 6u);
  free_tokenizer_o(t, 0);
}

}  // namespace

namespace {

TEST(FactsTeiBuild, TaggerItemsAndAFactOverATag) {
  // The number before the tag is how many letters to take off the end of the word to get its root:
  // "works" with 1 gives "work", and "john" with 0 stays as it is.
  const std::string dic =
      concepts_fixture::temp_file_with("john,0:NP\nworks,1:VBZ\nfor,0:IN\nacme,0:NP\n");
  hntagger_build_config config;
  config.dic = dic.c_str();
  // Verbose output is turned off for the build only and turned on again at once, since the setting
  // is global.
  set_verbose_build(0);
  hntagger_dic* tags = build_hntagger_build(config);
  set_verbose_build(1);
  std::remove(dic.c_str());
  ASSERT_NE(tags, nullptr);
  hntagger* tagger = new_hntagger();
  tagger->dic = tags;
  // The pointer was stored directly, so the tagger's reference to the dictionary is counted by
  // hand.
  ++tags->refcount;
  tokenizer_o* words = new_from_charset_tokenizer_o("[a-zA-Z]");
  set_tokenizer_hntagger(tagger, words);
  // Rules that read a tag: "<:NP> works for <:NP>".
  data_own d(new_lei_data());
  d->ssem_db = adopt_ref(
      text_lines_ssem_db({"CONCEPT:PERSON", "CONCEPT:COMP", "RELTYPE:works_for:PERSON:COMP"}));
  // "#wp", word, tag is the detour through a single token, while "works" and "for" are read on
  // their direct arcs. The argument mark is on the tag, but the fact reports the word of that
  // token, "john" and not ":NP".
  fso_own two(two_band({{{"#wp", "x"},
                         {"john", "x"},
                         {":NP", "PERSON-0"},
                         {"works", "x"},
                         {"for", "x"},
                         {"#wp", "x"},
                         {"acme", "x"},
                         {":NP", "COMP-1"}}}));
  fso_own four(compile_rule_fso_fsrules(two.get(), "works_for"));
  d->semantic_rules = adopt_ref(build_fsrules(four.get(), d->ssem_db, nullptr));
  d->tagger = adopt_ref(tagger);
  // The tagger already uses this tokenizer, so the data takes a further reference to the same
  // object. Both then divide the text alike.
  d->tokenizer = share_ref(words);
  context_own c(new_lei_context());
  options_own o(new_lei_options(0));
  result_own r(new_lei_result());
  set_lei_option(o.get(), 1);
  extract_facts_lei(r.get(), "john works for acme", d.get(), o.get(), c.get());
  EXPECT_EQ(facts_of(r.get(), d.get()),
            (std::vector<std::string>{"works_for(PERSON=john,COMP=acme)"}));
  // The items of the last sentence: one root and one tag per token.
  set_text_tei(c->state, "john works");
  ASSERT_EQ(build_tei_from_tagger(c->state, d.get(), c.get()), 2u);
  std::vector<std::string> labels;
  string_own t(new_d_string(8));
  for (const tei_item* it : c->state->items) {
    string_of_id_alph_o(c->state->alphabet, t.get(), it->label);
    labels.push_back(t->buf);
  }
  // All tokens come first, then the root and tag of each token in turn.
  EXPECT_EQ(labels, (std::vector<std::string>{"john", "works", "r_john", ":NP", "r_work", ":VBZ"}));
  // Three boundaries and two detour states for each of the two tokens: 3 + 2 * 2 = 7.
  EXPECT_EQ(c->state->graph->nb_states, 7u);
  // The build leaves the state bound to the alphabet. The labels above are read through that
  // binding, so it is released only now.
  unbind_alphabet_tei(c->state, c.get());
}

}  // namespace
