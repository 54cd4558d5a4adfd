#include "mvfs/fso_det_default.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/hash_long.h"
#include "mvdt/hash_lset.h"
#include "mvdt/u32_matrix.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

constexpr uint32_t DEF = '*';  // default symbol of every band in these tests

uint32_t L(char c) { return static_cast<uint8_t>(c); }

// Marks band `band` as the default band with DEF as every band's default.
void set_defaults(FSOBJECT* f, uint32_t band, uint32_t trash = MV_NONE) {
  fso_props* p = f->props(f);
  for (uint32_t b = 0; b < p->nb_bands; ++b) p->defaults[b] = DEF;
  p->default_band = band;
  p->trash_state = trash;
}

// Work objects of one call, released at the end of the test.
struct work {
  std::unique_ptr<hash_lset, free_fn<free_hash_lset>> subsets{new_hash_lset(16, 64)};
  std::unique_ptr<u32_matrix, free_fn<free_u32_matrix>> collector{new_u32_matrix(16, 1)};
  std::unique_ptr<d_int, free_fn<free_d_int>> current{new_d_int(16)};
  std::unique_ptr<hash_long, free_fn<free_hash_long>> defaults{new_hash_long(100)};
  void det(FSOBJECT* target, FSOBJECT* source) {
    det_default_fsobject_buff(target, source, nullptr, subsets.get(), collector.get(),
                              current.get(), defaults.get(), nullptr);
  }
};

// Every transition as "from:l1,l2->to" in state and transition order.
std::string arcs_of(FSOBJECT* f) {
  std::ostringstream out;
  const uint32_t n = f->spaceDim(f);
  std::vector<uint32_t> lab(n);
  fso_trans_buf* b = f->getTransX(f);
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    if (f->stateType(f, s) != 0) out << s << "=" << f->stateType(f, s) << " ";
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      f->labelsX(f, lab.data(), t);
      out << s << ":";
      for (uint32_t i = 0; i < n; ++i) out << (i ? "," : "") << static_cast<char>(lab[i]);
      out << "->" << f->arrStateX(f, t) << " ";
    }
  }
  f->freeTransX(f, b);
  return out.str();
}

// Reference acceptor of a one-band automaton with default transitions: from
// s, symbol x follows the transitions labelled x when s has any, else the
// transitions labelled DEF. Returns the set of final types reached.
std::set<uint32_t> run_default(FSOBJECT* f, const std::vector<uint32_t>& w) {
  std::set<uint32_t> cur{0};
  uint32_t lab = 0;
  fso_trans_buf* b = f->getTransX(f);
  for (uint32_t x : w) {
    std::set<uint32_t> next;
    for (uint32_t s : cur) {
      std::set<uint32_t> exp, def;
      for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
        f->labelsX(f, &lab, t);
        if (lab == x) exp.insert(f->arrStateX(f, t));
        if (lab == DEF) def.insert(f->arrStateX(f, t));
      }
      const std::set<uint32_t>& use = exp.empty() ? def : exp;
      next.insert(use.begin(), use.end());
    }
    cur = next;
  }
  f->freeTransX(f, b);
  std::set<uint32_t> types;
  for (uint32_t s : cur)
    if (f->stateType(f, s) != 0) types.insert(f->stateType(f, s));
  return types;
}

// One band: a symbol that a member has explicitly and another only by default
// reaches both arrivals; a symbol nobody lists follows the defaults alone.
// Transitions are read in label order (* before a). Subsets: {0}=0,
// {2,3}=1 by *, {1}=2 by a, {1,4}=3 by a from {2,3}, {4}=4 by * from {2,3}.
TEST(FsoDetDefault, OneBandGolden) {
  spec sp;
  sp.states = 5;
  sp.arcs = {{0, {L('a')}, 1}, {0, {DEF}, 2}, {0, {DEF}, 3}, {2, {L('a')}, 1}, {3, {DEF}, 4}};
  sp.finals = {{1, 1}, {4, 1}};
  fso_own src(build_at_l13(sp));
  set_defaults(src.get(), 0);
  fso_own dst(build_at_l13(spec{}));
  work w;
  w.det(dst.get(), src.get());
  EXPECT_EQ(arcs_of(dst.get()), "0:*->1 0:a->2 1:*->4 1:a->3 2=1 3=1 4=1 ");
  EXPECT_EQ(fsif(dst.get()),
            "#! fsif 1.0\n"
            "# Morvanta Finite-State Interchange Format\n"
            "# import type: Morvanta FSOBJECT AT_L13\n"
            "DIM: 1\n"
            "ALPHABETS: CHAR\n"
            "STATE TYPE: INT\n"
            "STATES: 5\n"
            "TRANSITIONS 4\n"
            "[0,0]:- * ->1; - a ->2\n"
            "[1,0]:- * ->4; - a ->3\n"
            "[2,1]:\n"
            "[3,1]:\n"
            "[4,1]:\n");
  EXPECT_EQ(dst->props(dst.get())->deterministic, FSO_YES);
  EXPECT_EQ(dst->props(dst.get())->default_band, 0u);
  EXPECT_EQ(w.subsets->count, 0u);  // left empty for the next call
}

// A transducer default (*,*) instantiated for b gives (b,b).
// Subsets: {0}=0, {1,2}=1, {4}=2 by (b,b) and (*,*), {3}=3 by (b,c).
TEST(FsoDetDefault, TwoBandDefaultCopiesTheSymbol) {
  spec sp;
  sp.bands = 2;
  sp.states = 5;
  sp.arcs = {{0, {L('a'), L('a')}, 1},
             {0, {L('a'), L('a')}, 2},
             {1, {L('b'), L('c')}, 3},
             {2, {DEF, DEF}, 4}};
  fso_own src(build_test_kind(sp));
  set_defaults(src.get(), 0);
  fso_own dst(new_test_kind(2));
  work w;
  w.det(dst.get(), src.get());
  EXPECT_EQ(arcs_of(dst.get()), "0:a,a->1 1:*,*->2 1:b,b->2 1:b,c->3 ");
}

// The trash state alone is subset 1 without transitions; it is dropped from
// every other arrival set.
TEST(FsoDetDefault, TrashStateIsSubsetOne) {
  spec sp;
  sp.states = 4;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('a')}, 3}, {0, {L('b')}, 3}, {1, {DEF}, 2}};
  sp.finals = {{2, 5}};
  fso_own src(build_at_l13(sp));
  set_defaults(src.get(), 0, 3);
  fso_own dst(build_at_l13(spec{}));
  work w;
  w.det(dst.get(), src.get());
  EXPECT_EQ(arcs_of(dst.get()), "0:a->2 0:b->1 2:*->3 3=5 ");
  EXPECT_EQ(dst->props(dst.get())->trash_state, 1u);
  EXPECT_EQ(dst->nb_states, 4u);
}

// Without a default band the plain construction runs (policy 0).
TEST(FsoDetDefault, NoDefaultBandIsPlainDeterminization) {
  spec sp;
  sp.states = 4;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('a')}, 2}, {0, {L('b')}, 3}, {1, {L('b')}, 3}};
  sp.finals = {{3, 1}};
  fso_own a(build_at_l13(sp)), b(build_at_l13(sp));
  fso_own da(build_at_l13(spec{})), db(build_at_l13(spec{}));
  work w;
  w.det(da.get(), a.get());
  det_simple_fsobject_buff(db.get(), b.get(), nullptr, w.subsets.get(), w.collector.get(),
                           w.current.get(), 0);
  EXPECT_EQ(fsif(da.get()), fsif(db.get()));
}

// det_fso sends a default band here instead of refusing it.
TEST(FsoDetDefault, DetFsoRoutesDefaultBand) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {DEF}, 1}, {0, {DEF}, 2}};
  sp.finals = {{2, 1}};
  fso_own src(build_at_l13(sp));
  set_defaults(src.get(), 0);
  vizev_testing::recording_handler rec;
  fso_own dst(det_fso(nullptr, src.get(), 0));
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(arcs_of(dst.get()), "0:*->1 1=1 ");
}

// Different final types in one subset: an error, or a warning over bytes.
TEST(FsoDetDefault, ConflictingTypesAreReported) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {DEF}, 1}, {0, {DEF}, 2}};
  sp.finals = {{1, 1}, {2, 2}};
  fso_own src(build_at_l13(sp));
  set_defaults(src.get(), 0);
  alph_o* a = src->getAlph(src.get(), 0);
  const bool bytes = a != nullptr && tag_alph_o(a) == ALPH_TAG_CHAR;
  vizev_testing::recording_handler rec;
  fso_own dst(build_at_l13(spec{}));
  work w;
  w.det(dst.get(), src.get());
  if (bytes)
    EXPECT_TRUE(rec.saw(MV_WARNING));
  else
    EXPECT_TRUE(rec.saw(MV_ERROR, "Merging states with different terminal types\n"));
  EXPECT_EQ(dst->stateType(dst.get(), 1), 2u);  // the later member's type stays
}

// Epsilon transitions with a default band are removed first, keeping the
// defaults' meaning: 0 -~-> 1 -*-> 2 reads every symbol from 0.
TEST(FsoDetDefault, EpsilonWithDefaultsIsRemovedFirst) {
  spec sp;
  sp.states = 3;
  sp.epsilon = '~';
  sp.arcs = {{0, {L('~')}, 1}, {1, {DEF}, 2}};
  sp.finals = {{2, 1}};
  fso_own src(build_at_l13(sp));
  set_defaults(src.get(), 0);
  vizev_testing::recording_handler rec;
  fso_own dst(build_at_l13(spec{}));
  work w;
  w.det(dst.get(), src.get());
  EXPECT_FALSE(rec.saw(MV_ERROR));
  EXPECT_EQ(run_default(dst.get(), {L('q')}), (std::set<uint32_t>{1}));
  EXPECT_EQ(src->props(src.get())->has_epsilon, FSO_NO);
}

TEST(FsoDetDefault, SourceWithoutStatesLeavesTarget) {
  fso_own src(new_at_l13_fso_with_capacity(4));
  set_defaults(src.get(), 0);
  spec one;
  one.arcs = {{0, {L('a')}, 0}};
  fso_own dst(build_at_l13(one));
  work w;
  w.det(dst.get(), src.get());
  EXPECT_EQ(arcs_of(dst.get()), "0:a->0 ");
}

TEST(FsoDetDefault, CheckMinFindsSameSignature) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('b')}, 2}};
  sp.finals = {{1, 7}, {2, 7}};
  fso_own f(build_at_l13(sp));
  uint32_t later = 0, earlier = 0;
  EXPECT_EQ(check_min_fsobject(&later, &earlier, f.get()), 0);
  EXPECT_EQ(later, 2u);
  EXPECT_EQ(earlier, 1u);
  f->setStateType(f.get(), 2, 8);
  EXPECT_EQ(check_min_fsobject(&later, &earlier, f.get()), 1);
  EXPECT_EQ(later, MV_NONE);
  EXPECT_EQ(earlier, MV_NONE);
  uint32_t sig[8];
  state_signature_fso(sig, f.get(), 0);
  const uint32_t want[] = {0, L('a'), 1, L('b'), 2, MV_END};
  EXPECT_TRUE(std::equal(want, want + 6, sig));
}

// Random one-band automata with defaults: the result is deterministic and
// accepts every word with the same types as the source under the default
// meaning; 'z' is a symbol that no transition lists.
TEST(FsoDetDefault, RandomAgainstBruteForce) {
  std::mt19937 rng(base_seed());
  const std::vector<uint32_t> letters{L('a'), L('b'), DEF};
  const std::vector<uint32_t> probe{L('a'), L('b'), L('z')};
  for (int round = 0; round < 200; ++round) {
    spec sp = random_spec(rng, letters, false, {1});
    // Half of the rounds have a trash state: the last one, dead and not final.
    uint32_t trash = MV_NONE;
    if (sp.states > 1 && rng() % 2 == 0) {
      trash = sp.states - 1;
      std::vector<arc> kept;
      for (const arc& a : sp.arcs)
        if (a.from != trash) kept.push_back(a);
      sp.arcs = kept;
      sp.finals.erase(trash);
    }
    fso_own src(build_at_l13(sp));
    set_defaults(src.get(), 0, trash);
    fso_own dst(build_at_l13(spec{}));
    work w;
    w.det(dst.get(), src.get());
    if (trash != MV_NONE) {
      EXPECT_EQ(dst->props(dst.get())->trash_state, 1u);
      fso_trans_buf* tb = dst->getTransX(dst.get());
      EXPECT_EQ(dst->firstTransX(dst.get(), tb, 1), nullptr);
      dst->freeTransX(dst.get(), tb);
    }
    // Deterministic: one transition per label and state.
    fso_trans_buf* b = dst->getTransX(dst.get());
    uint32_t lab = 0;
    for (uint32_t s = 0; s < dst->nb_states; ++s) {
      std::set<uint32_t> seen;
      for (fso_trans_buf* t = dst->firstTransX(dst.get(), b, s); t != nullptr;
           t = dst->nextTransX(dst.get(), t)) {
        dst->labelsX(dst.get(), &lab, t);
        EXPECT_TRUE(seen.insert(lab).second) << "round " << round;
      }
    }
    dst->freeTransX(dst.get(), b);
    std::vector<std::vector<uint32_t>> words{{}};
    for (size_t len = 0, from = 0; len < 4; ++len) {
      size_t to = words.size();
      for (size_t k = from; k < to; ++k)
        for (uint32_t x : probe) {
          auto w2 = words[k];
          w2.push_back(x);
          words.push_back(w2);
        }
      from = to;
    }
    for (const auto& word : words)
      ASSERT_EQ(run_default(src.get(), word), run_default(dst.get(), word))
          << "round " << round << " seed " << base_seed();
  }
}

}  // namespace
