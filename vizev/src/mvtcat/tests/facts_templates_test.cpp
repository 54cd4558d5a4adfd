// Fact automaton templates: assignment values and instantiation.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/fact_templates.h"

namespace {

using arc = std::tuple<uint32_t, std::string, std::string, uint32_t>;

struct two_band {
  alph_o* a[2];
  FSOBJECT* fso;
  two_band() {
    for (alph_o*& x : a) {
      x = alp_dic_d143_as_alph_o(new_alp_dic_d143(100));
      ref_take(x->refcount);  // the fixture's own hold
    }
    fso = new_fso_of_alphabets(2, a, 0);
  }
  ~two_band() {
    free_fso(fso);
    for (alph_o* x : a) release_alph_o(x, 0);
  }
  void add(uint32_t from, const char* l0, const char* l1, uint32_t to) {
    while (fso->nb_states <= std::max(from, to)) fso->addState(fso);
    const uint32_t labels[2] = {find_or_add_alph_o(fso->getAlph(fso, 0), l0),
                                find_or_add_alph_o(fso->getAlph(fso, 1), l1)};
    fso->addTrans(fso, from, labels, to);
  }
  std::string text(uint32_t band, uint32_t id) {
    d_string* t = new_d_string(16);
    string_of_id_alph_o(fso->getAlph(fso, band), t, id);
    std::string s = get_d_string(t);
    free_d_string(t);
    return s;
  }
  std::set<arc> arcs() {
    std::set<arc> out;
    fso_trans_buf* b = fso->getTransX(fso);
    uint32_t labels[2];
    for (uint32_t s = 0; s < fso->nb_states; ++s)
      for (fso_trans_buf* t = fso->firstTransX(fso, b, s); t != nullptr;
           t = fso->nextTransX(fso, b)) {
        fso->labelsX(fso, labels, t);
        out.emplace(s, text(0, labels[0]), text(1, labels[1]), fso->arrStateX(fso, t));
      }
    fso->freeTransX(fso, b);
    return out;
  }
};

}  // namespace

TEST(FactsTemplates, AssignmentValues) {
  d_string* v = new_d_string(8);
  const struct {
    const char* label;
    const char* assignment;
    int found;
    const char* value;
  } rows[] = {
      {"$PERSON", "$PERSON=John/Smith|$COMP=Acme", 1, "John/Smith"},
      {"$COMP", "$PERSON=John/Smith|$COMP=Acme", 1, "Acme"},
      {"$COMP", "$COMPANY=X|$COMP=", 1, ""},  // exact keys only
      {"$CITY", "$PERSON=John", 0, "-"},
      {"$A", "", 0, "-"},
  };
  for (const auto& row : rows) {
    copy_d_string(v, "-");
    EXPECT_EQ(find_template_value_lei(v, row.label, row.assignment), row.found) << row.label;
    EXPECT_STREQ(get_d_string(v), row.value) << row.label;
  }
  free_d_string(v);
}

TEST(FactsTemplates, InstantiationChainsValuesAndAddsCaseVariants) {
  two_band templ;
  templ.add(0, "$PERSON", "P", 1);
  templ.add(1, "works", "w", 2);
  templ.add(2, "$EMPTY", "e", 3);
  templ.fso->setStateType(templ.fso, 3, 5);
  {
    two_band target;
    ASSERT_EQ(instantiate_fso_template_lei(target.fso, templ.fso, "$PERSON=john/smith|$EMPTY=", 0),
              1);
    EXPECT_EQ(target.fso->stateType(target.fso, 3), 5u);
    EXPECT_EQ(target.arcs(),
              (std::set<arc>{{0, "john", "P", 4}, {4, "smith", "P", 1}, {1, "works", "w", 2}}));
  }
  two_band target;
  ASSERT_EQ(instantiate_fso_template_lei(target.fso, templ.fso, "$PERSON=john/x|$EMPTY=it", 1), 1);
  EXPECT_EQ(target.arcs(), (std::set<arc>{{0, "john", "P", 4},
                                          {0, "John", "P", 4},
                                          {0, "JOHN", "P", 4},
                                          {4, "x", "P", 1},
                                          {4, "X", "P", 1},
                                          {1, "works", "w", 2},
                                          {2, "it", "e", 3},
                                          {2, "It", "e", 3},
                                          {2, "IT", "e", 3}}));
}

TEST(FactsTemplates, TemplatesOfMoreThanNineBandsAreRefused) {
  alph_o* a[10];
  for (alph_o*& x : a) {
    x = alp_dic_d143_as_alph_o(new_alp_dic_d143(10));
    ref_take(x->refcount);
  }
  FSOBJECT* wide = new_fso_of_alphabets(10, a, 0);
  ASSERT_NE(wide, nullptr);
  wide->addState(wide);
  two_band target;
  EXPECT_EQ(instantiate_fso_template_lei(target.fso, wide, "", 0), 0);
  EXPECT_EQ(target.fso->nb_states, 0u);
  free_fso(wide);
  for (alph_o* x : a) release_alph_o(x, 0);
}
