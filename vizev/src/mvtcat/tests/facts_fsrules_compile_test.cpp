// Compiling two-band rule automata for one predicate.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/fsrules_compile.h"

namespace {

// Copies the text into a std::string before the buffer that holds it is freed.
std::string text_of(FSOBJECT* f, uint32_t band, uint32_t id) {
  d_string* t = new_d_string(16);
  string_of_id_alph_o(f->getAlph(f, band), t, id);
  std::string s = get_d_string(t);
  free_d_string(t);
  return s;
}

}  // namespace

TEST(FactsFsrulesCompile, ArgumentLabelsKindsAndWeights) {
  alph_o* a[2];
  // The loop variable is a reference so that the new alphabets land in the array. The reference
  // taken on each is given back at the end of the test.
  for (alph_o*& x : a) {
    x = alp_dic_d143_as_alph_o(new_alp_dic_d143(50));
    ref_take(x->refcount);
  }
  FSOBJECT* src = new_fso_of_alphabets(2, a, 0);
  ASSERT_NE(src, nullptr);
  for (int i = 0; i < 5; ++i) src->addState(src);
  // Four forms of band 1: a concept with a position, a plain label, a position followed by a
  // letter, and a concept with an empty position.
  const char* steps[][2] = {
      {"PERSON", "PERSON-0"}, {"works", "x"}, {"for", "PERSON-0x"}, {"COMP", "COMP-"}};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t labels[2] = {find_or_add_alph_o(src->getAlph(src, 0), steps[i][0]),
                                find_or_add_alph_o(src->getAlph(src, 1), steps[i][1])};
    src->addTrans(src, i, labels, i + 1);
  }
  src->setStateType(src, 4, 5);
  FSOBJECT* rules = compile_rule_fso_fsrules(src, "works_for");
  ASSERT_NE(rules, nullptr);
  // The two label bands are joined by two numeric ones, while the states and the final type carry
  // over unchanged.
  EXPECT_EQ(rules->spaceDim(rules), 4u);
  EXPECT_EQ(rules->nb_states, 5u);
  EXPECT_EQ(rules->stateType(rules, 4), 5u);
  EXPECT_NE(find_alph_o(rules->getAlph(rules, 0), "works_for"), MV_NONE);
  std::set<std::tuple<uint32_t, std::string, std::string, uint32_t, uint32_t, uint32_t>> got;
  fso_trans_buf* b = rules->getTransX(rules);
  // One slot per band, since labelsX fills in all four.
  uint32_t l[4];
  for (uint32_t s = 0; s < rules->nb_states; ++s)
    for (fso_trans_buf* t = rules->firstTransX(rules, b, s); t != nullptr;
         t = rules->nextTransX(rules, b)) {
      rules->labelsX(rules, l, t);
      got.emplace(s, text_of(rules, 0, l[0]), text_of(rules, 1, l[1]), l[2], l[3],
                  rules->arrStateX(rules, t));
    }
  rules->freeTransX(rules, b);
  using row = std::tuple<uint32_t, std::string, std::string, uint32_t, uint32_t, uint32_t>;
  // "PERSON-0" becomes "PERSON|0|works_for" and "COMP-" becomes "COMP||works_for", both with 7 and
  // 100 in the numeric bands. "x" and "PERSON-0x" are no argument labels: they keep their text and
  // get zeros.
  EXPECT_EQ(got, (std::set<row>{{0, "PERSON", "PERSON|0|works_for", 7, 100, 1},
                                {1, "works", "x", 0, 0, 2},
                                {2, "for", "PERSON-0x", 0, 0, 3},
                                {3, "COMP", "COMP||works_for", 7, 100, 4}}));
  free_fso(rules);
  free_fso(src);
  for (alph_o* x : a) release_alph_o(x, 0);
}
