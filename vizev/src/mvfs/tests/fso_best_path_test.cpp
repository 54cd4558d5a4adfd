#include "mvfs/fso_best_path.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using lang = std::map<std::vector<uint32_t>, uint32_t>;

// A lattice over bare integer labels (the weights), one-band AT_L44.
FSOBJECT* lattice(uint32_t states,
                  std::initializer_list<std::tuple<uint32_t, uint32_t, uint32_t>> arcs,
                  std::initializer_list<uint32_t> finals) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(states + 1, nullptr);
  for (uint32_t i = 0; i < states; ++i) f->addState(f);
  for (auto [from, label, to] : arcs) f->addTrans(f, from, &label, to);
  for (uint32_t s : finals) f->setStateType(f, s, 5);
  return f;
}

lang language(FSOBJECT* f) {
  lang out;
  fso_trans_buf* buf = f->getTransX(f);
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> stack{{0, {}}};
  while (f->nb_states > 0 && !stack.empty()) {
    auto [s, labels] = stack.back();
    stack.pop_back();
    if (f->stateType(f, s) != 0) out[labels] = f->stateType(f, s);
    for (fso_trans_buf* x = f->firstTransX(f, buf, s); x; x = f->nextTransX(f, x)) {
      auto next = labels;
      next.push_back(f->labelX(f, x, 0));
      stack.push_back({f->arrStateX(f, x), next});
    }
  }
  f->freeTransX(f, buf);
  return out;
}

TEST(BestPaths, KeepsTheBestSumsWithTies) {
  struct row {
    int maximize;
    uint32_t best;
    lang kept;
  } rows[] = {
      {1, 5, {{{2, 3}, 5}, {{1, 4}, 5}}},  // ties are all kept
      {0, 3, {{{3}, 5}}},
  };
  for (const row& r : rows) {
    FSOBJECT* l = lattice(4, {{0, 3, 3}, {0, 2, 1}, {1, 3, 3}, {0, 1, 2}, {2, 4, 3}}, {3});
    FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
    EXPECT_EQ(best_paths_fso(res, l, 0, r.maximize), r.best);
    EXPECT_EQ(language(res), r.kept);
    free_fso(res);
    free_fso(l);
  }
}

TEST(BestPaths, NegativeWeightsAndFinalStatesOnTheWay) {
  // 0 -(-2)-> 1 (final) -(1)-> 2 (final): sums -2 and -1.
  FSOBJECT* l = lattice(3, {{0, static_cast<uint32_t>(-2), 1}, {1, 1, 2}}, {1, 2});
  FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
  EXPECT_EQ(best_paths_fso(res, l, 0, 0), static_cast<uint32_t>(-2));
  EXPECT_EQ(language(res), (lang{{{static_cast<uint32_t>(-2)}, 5}}));
  EXPECT_EQ(best_paths_fso(res, l, 0, 1), static_cast<uint32_t>(-1));
  EXPECT_EQ(language(res), (lang{{{static_cast<uint32_t>(-2), 1}, 5}}));
  free_fso(res);
  free_fso(l);
}

TEST(BestPaths, NoReachableFinalState) {
  FSOBJECT* l = lattice(3, {{0, 1, 1}}, {2});
  FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
  EXPECT_EQ(best_paths_fso(res, l, 0, 1), MV_NONE);
  EXPECT_TRUE(language(res).empty());
  free_fso(res);
  free_fso(l);
}

TEST(BestPaths, RefusesACycle) {
  vizev_testing::recording_handler rec;
  FSOBJECT* l = lattice(2, {{0, 1, 1}, {1, 1, 0}}, {1});
  FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
  EXPECT_EQ(best_paths_fso(res, l, 0, 1), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "best_paths_fso needs an acyclic lattice\n"));
  free_fso(res);
  free_fso(l);
}

}  // namespace
