#include "mvfs/fso_inter.h"

#include <gtest/gtest.h>

#include <memory>

#include "mvdt/pair_lset.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

uint32_t L(char c) { return static_cast<uint8_t>(c); }
const uint32_t kSameBand[] = {0, 0};

std::vector<word> words_over(const std::vector<uint32_t>& letters, uint32_t len) {
  std::vector<std::vector<uint32_t>> steps;
  for (uint32_t l : letters) steps.push_back({l});
  return all_words(steps, len);
}

TEST(FsoInter, DeterministicWithItselfGivesDiagonalPairs) {
  // 0 -a-> 2 -b-> 1 (final 9), 1 -a-> 2.
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {L('a')}, 2}, {2, {L('b')}, 1}, {1, {L('a')}, 2}};
  sp.finals = {{1, 9}};
  fso_own a(build_at_l13(sp)), b(build_at_l13(sp));
  fso_own r(new_at_l13_fso_with_capacity(4));
  pair_lset* pairs = new_pair_lset(8);
  plmr* pool = new_plmr(64);
  EXPECT_EQ(inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, pairs, pool), 9u);
  EXPECT_EQ(pairs->count, 0u) << "a given pair table is emptied on return";
  // Pair numbering in order of reaching: (0,0)=0, (2,2)=1, (1,1)=2.
  EXPECT_EQ(fsif(r.get()).substr(fsif(r.get()).find("STATES")),
            "STATES: 3\nTRANSITIONS 3\n[0,0]:- a ->1\n[1,0]:- b ->2\n[2,9]:- a ->1\n");
  free_pair_lset(pairs);
  free_plmr(pool);
}

TEST(FsoInter, NoFinalPairAnswersNone) {
  spec x, y;
  x.states = y.states = 2;
  x.arcs = {{0, {L('a')}, 1}};
  y.arcs = {{0, {L('b')}, 1}};
  x.finals = y.finals = {{1, 5}};
  fso_own a(build_at_l13(x)), b(build_at_l13(y));
  fso_own r(new_at_l13_fso_with_capacity(4));
  EXPECT_EQ(inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, nullptr, nullptr), MV_NONE);
  EXPECT_EQ(r->nb_states, 1u);
}

TEST(FsoInter, FinalOutputModeAddsASuperFinalState) {
  // A and B accept "a"; A's final state emits x or y on its band, B's none;
  // p = 2 lists every combination.
  spec sp;
  sp.states = 2;
  sp.arcs = {{0, {L('a')}, 1}};
  sp.finals = {{1, 5}};
  sp.epsilon = '~';
  fso_own a(build_test_kind(sp)), b(build_test_kind(sp));
  a->addRho(a.get(), 1, 0, L('x'));
  a->addRho(a.get(), 1, 0, L('y'));
  a->props(a.get())->p_subsequentiality = 2;
  fso_own r(new_test_kind(2));
  const uint32_t map[] = {0, 0, 1, 0};
  EXPECT_EQ(inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, map, nullptr, nullptr), 5u);
  ASSERT_EQ(r->nb_states, 3u);
  EXPECT_EQ(r->stateType(r.get(), 1), 0u) << "the final pair is not final itself";
  EXPECT_EQ(r->stateType(r.get(), 2), 5u);
  EXPECT_EQ(tk(r.get())->trans[1].size(), 2u);
  EXPECT_EQ(tk(r.get())->trans[1][0].labels, (std::vector<uint32_t>{L('x'), L('~')}));
  EXPECT_EQ(tk(r.get())->trans[1][1].labels, (std::vector<uint32_t>{L('y'), L('~')}));
  EXPECT_TRUE(tk(r.get())->trans[2].empty());
}

// A's default transition stands for B's letters A lacks; R takes A's
// default band.
TEST(FsoInter, DefaultSymbolOfA) {
  spec x, y;
  x.states = y.states = 3;
  x.arcs = {{0, {L('a')}, 1}, {0, {L('?')}, 2}};
  x.finals = {{1, 5}, {2, 6}};
  y.arcs = {{0, {L('a')}, 1}, {0, {L('b')}, 2}};
  y.finals = {{1, 8}, {2, 8}};
  fso_own a(build_at_l13(x)), b(build_at_l13(y));
  a->props(a.get())->default_band = 0;
  a->props(a.get())->defaults[0] = L('?');
  fso_own r(new_at_l13_fso_with_capacity(4));
  EXPECT_EQ(inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, nullptr, nullptr), 6u);
  const std::string text = fsif(r.get());
  EXPECT_EQ(text.substr(text.find("STATES")),
            "STATES: 3\nTRANSITIONS 2\n[0,0]:- a ->1; - b ->2\n[1,5]:\n[2,6]:\n");
  fso_props* p = r->props(r.get());
  EXPECT_EQ(p->default_band, 0u);
  EXPECT_EQ(p->defaults[0], L('?'));
  EXPECT_EQ(p->trash_state, MV_NONE);
  EXPECT_EQ(p->tree, FSO_UNKNOWN);
  EXPECT_EQ(p->trimmed, FSO_UNKNOWN);
}

TEST(FsoInter, DefaultSymbolsOfBoth) {
  // A: 0 -?-> 1; B: 0 -?-> 1, 0 -a-> 2. B's 'a' through A's '?' gives pair
  // (1,2); the two defaults together give (1,1).
  spec x, y;
  x.states = 2;
  y.states = 3;
  x.arcs = {{0, {L('?')}, 1}};
  y.arcs = {{0, {L('?')}, 1}, {0, {L('a')}, 2}};
  x.finals = {{1, 5}};
  y.finals = {{1, 8}, {2, 8}};
  fso_own a(build_at_l13(x)), b(build_at_l13(y));
  for (FSOBJECT* f : {a.get(), b.get()}) {
    f->props(f)->default_band = 0;
    f->props(f)->defaults[0] = L('?');
  }
  fso_own r(new_at_l13_fso_with_capacity(4));
  EXPECT_EQ(inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, nullptr, nullptr), 5u);
  const std::string text = fsif(r.get());
  EXPECT_EQ(text.substr(text.find("STATES")),
            "STATES: 3\nTRANSITIONS 2\n[0,0]:- ? ->2; - a ->1\n[1,5]:\n[2,5]:\n");
}

TEST(FsoInter, TrashPairIsStateOne) {
  // A's trash state 2 is reached by 'b'; R's state 1 stands for it.
  spec x, y;
  x.states = 3;
  y.states = 2;
  x.arcs = {{0, {L('a')}, 1}, {0, {L('b')}, 2}, {0, {L('?')}, 1}};
  x.finals = {{1, 5}};
  y.arcs = {{0, {L('a')}, 1}, {0, {L('b')}, 1}, {0, {L('c')}, 1}};
  y.finals = {{1, 8}};
  fso_own a(build_at_l13(x)), b(build_at_l13(y));
  fso_props* pa = a->props(a.get());
  pa->default_band = 0;
  pa->defaults[0] = L('?');
  pa->trash_state = 2;
  fso_own r(new_at_l13_fso_with_capacity(4));
  set_trace_inter_defaults_fso(1);
  testing::internal::CaptureStderr();
  inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, nullptr, nullptr);
  const std::string trace = testing::internal::GetCapturedStderr();
  set_trace_inter_defaults_fso(0);
  EXPECT_EQ(r->props(r.get())->trash_state, 1u);
  const std::string text = fsif(r.get());
  EXPECT_EQ(text.substr(text.find("STATES")),
            "STATES: 3\nTRANSITIONS 3\n[0,0]:- a ->2; - b ->1; - c ->2\n[1,0]:\n[2,5]:\n");
  EXPECT_EQ(trace.rfind("** FUNCTION inter_match_1_fso_with_defaults **\n", 0), 0u) << trace;
  // The trace result goes to a unique temporary file, never "aut.out".
  const std::string announce = "Saves the resulting automaton in ";
  size_t at = trace.find(announce);
  ASSERT_NE(at, std::string::npos) << trace;
  std::string path = trace.substr(at + announce.size());
  path = path.substr(0, path.find('\n'));
  EXPECT_EQ(path.find("aut.out"), std::string::npos);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  uint32_t head[2] = {0, 0};
  EXPECT_EQ(fread(head, 4, 2, f), 2u);
  fclose(f);
  EXPECT_EQ(head[0], 106u);
  EXPECT_EQ(head[1], 543u);
  remove(path.c_str());
}

// Composition of two 2-band transducers keeps A's band 0 and B's band 1.
TEST(FsoInter, ComposeTwoTransducers) {
  spec x, y;
  x.bands = y.bands = 2;
  x.states = y.states = 3;
  x.arcs = {{0, {L('a'), L('b')}, 1}, {1, {L('c'), L('d')}, 2}};
  y.arcs = {{0, {L('b'), L('x')}, 1}, {1, {L('d'), L('y')}, 2}, {1, {L('d'), L('z')}, 2}};
  x.finals = {{2, 5}};
  y.finals = {{2, 6}};
  fso_own a(build_test_kind(x)), b(build_test_kind(y));
  fso_own r(new_test_kind(2));
  uint32_t map[5];
  EXPECT_EQ(trace_inter_match_1_fso(r.get(), a.get(), b.get(), map, nullptr, nullptr), 5u);
  EXPECT_EQ(std::vector<uint32_t>(map, map + 5), (std::vector<uint32_t>{0, 0, 1, 1, MV_END}));
  EXPECT_EQ(run(r.get(), {{L('a'), L('x')}, {L('c'), L('y')}}), std::set<uint32_t>{5});
  EXPECT_EQ(run(r.get(), {{L('a'), L('x')}, {L('c'), L('z')}}), std::set<uint32_t>{5});
  EXPECT_TRUE(run(r.get(), {{L('a'), L('b')}, {L('c'), L('d')}}).empty());
  // compose_fso needs a two-band kind from new_fso_of_alphabets.
  vizev_testing::recording_handler rec;
  FSOBJECT* made = compose_fso(a.get(), b.get());
  if (made != nullptr) {
    EXPECT_EQ(made->spaceDim(made), 2u);
    EXPECT_EQ(run(made, {{L('a'), L('x')}, {L('c'), L('y')}}), std::set<uint32_t>{5});
    free_fso(made);
  } else {
    EXPECT_TRUE(rec.saw(MV_ERROR));
  }
}

TEST(FsoInter, EpsilonMovesOfBothSides) {
  // A: a then epsilon; B: epsilon then a. No epsilon filter: both lone moves
  // are taken, the language is still {a}.
  spec x, y;
  x.states = y.states = 3;
  x.epsilon = y.epsilon = '~';
  x.arcs = {{0, {L('a')}, 1}, {1, {L('~')}, 2}};
  y.arcs = {{0, {L('~')}, 1}, {1, {L('a')}, 2}};
  x.finals = y.finals = {{2, 5}};
  fso_own a(build_at_l13(x)), b(build_at_l13(y));
  fso_own r(new_at_l13_fso_with_capacity(4));
  EXPECT_EQ(inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, nullptr, nullptr), 5u);
  EXPECT_EQ(r->props(r.get())->epsilon[0], L('~'));
  EXPECT_TRUE(accepts(r.get(), {{L('a')}}));
  EXPECT_FALSE(accepts(r.get(), {}));
}

TEST(FsoInter, TraceLines) {
  spec sp;
  sp.states = 2;
  sp.arcs = {{0, {L('a')}, 1}};
  sp.finals = {{1, 5}};
  fso_own a(build_at_l13(sp)), b(build_at_l13(sp));
  fso_own r(new_at_l13_fso_with_capacity(4));
  set_trace_inter_fso(1);
  testing::internal::CaptureStderr();
  inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, nullptr, nullptr);
  std::string text = testing::internal::GetCapturedStderr();
  set_trace_inter_fso(0);
  EXPECT_EQ(text,
            "** FUNCTION trace_inter_match_1_fso **\n[q,n],(x1,x2)\n"
            "[0,1](0,0):- a,->1,\n[1,2](1,1):\n** END OF FUNCTION **\n");
}

TEST(FsoInter, InterFsoJoinsTwoBands) {
  spec x, y;
  x.bands = y.bands = 2;
  x.states = 4;
  y.states = 2;
  x.epsilon = '~';
  x.arcs = {{0, {L('a'), L('x')}, 1}, {0, {L('~'), L('w')}, 2}, {0, {L('?'), L('q')}, 3}};
  y.arcs = {{0, {L('a'), L('y')}, 1}};
  x.finals = {{1, 5}, {2, 6}, {3, 7}};
  y.finals = {{1, 8}};
  fso_own a(build_test_kind(x)), b(build_test_kind(y));
  a->props(a.get())->defaults[0] = L('?');
  fso_own r(new_test_kind(2));
  EXPECT_EQ(inter_fso(r.get(), a.get(), b.get(), 0, 1, 0, 1), 1);
  EXPECT_EQ(run(r.get(), {{L('x'), L('y')}}), std::set<uint32_t>{5});
  // The epsilon move reaches (2, 0), not final in B; the '?' move adds nothing.
  EXPECT_EQ(r->nb_states, 3u);
  EXPECT_EQ(r->nb_transitions, 2u);
}

TEST(FsoInter, InterFsoOnAResultWithoutEditingSlotsRaises) {
  spec sp;
  sp.bands = 2;
  sp.states = 1;
  fso_own a(build_test_kind(sp)), b(build_test_kind(sp));
  fso_own r(new_test_kind(2));
  r->addTrans = nullptr;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(inter_fso(r.get(), a.get(), b.get(), 0, 1, 0, 1), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "error inter_fso 0, the result object doesn't have\nall the required "
                      "functions\n"));
  EXPECT_EQ(r->nb_states, 0u);
}

TEST(FsoInter, FirstCommonFinal) {
  spec x, y;
  x.states = y.states = 3;
  x.arcs = {{0, {L('a')}, 1}, {1, {L('b')}, 2}};
  y.arcs = {{0, {L('a')}, 1}, {1, {L('b')}, 2}};
  x.finals = {{2, 4}};
  y.finals = {{2, 9}};
  fso_own a(build_at_l13(x)), b(build_at_l13(y));
  EXPECT_EQ(first_common_final_fso(a.get(), b.get(), nullptr), 4u);
  y.finals = {{1, 9}};
  fso_own c(build_at_l13(y));
  EXPECT_EQ(first_common_final_fso(a.get(), c.get(), nullptr), MV_NONE);
  spec z;
  z.bands = 2;
  fso_own two(build_test_kind(z));
  vizev_testing::recording_handler rec;
  first_common_final_fso(a.get(), two.get(), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "<fso1> and <fso2> should have the same dimensions\n"));
}

TEST(FsoInter, IncludedAnswersOneWithADefaultBand) {
  spec x;
  x.states = 2;
  x.arcs = {{0, {L('a')}, 1}};
  x.finals = {{1, 5}};
  fso_own a(build_at_l13(x)), empty(build_at_l13(spec{}));
  EXPECT_EQ(included_fso(a.get(), empty.get()), 0);
  empty->props(empty.get())->default_band = 0;
  EXPECT_EQ(included_fso(a.get(), empty.get()), 1);
}

// Randomized: intersection, difference, composition and the language tests
// against brute-force enumeration.
TEST(FsoInter, RandomProducts) {
  const uint32_t seed = base_seed() + 3;
  std::mt19937 rng(seed);
  const std::vector<uint32_t> letters{L('a'), L('b'), L('c')};
  const auto words = words_over(letters, 5);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    const std::vector<uint32_t> alph(letters.begin(), letters.begin() + 2 + round % 2);
    spec x = random_spec(rng, alph, round % 2 == 0, {5});
    // Both operands share the epsilon convention: a lone move of B writes
    // A's epsilon symbol on A's bands, which must exist.
    spec y = random_spec(rng, alph, round % 2 == 0, {5});
    fso_own a(build_at_l13(x)), b(build_at_l13(y));
    fso_own r(new_at_l13_fso_with_capacity(4));
    inter_bands_fso(r.get(), a.get(), b.get(), 0, 0, kSameBand, nullptr, nullptr);
    for (const word& w : words)
      ASSERT_EQ(accepts(r.get(), w), accepts(a.get(), w) && accepts(b.get(), w)) << show(w);

    // Difference against a deterministic B.
    spec xn = x;
    xn.epsilon = MV_NONE;
    for (auto& arc : xn.arcs)
      if (arc.labels[0] == L('~')) arc.labels[0] = L('a');
    fso_own an(build_at_l13(xn));
    fso_own bd(det_fso(nullptr, b.get(), 0));
    fso_own d(new_at_l13_fso_with_capacity(4));
    EXPECT_EQ(diff_fso(d.get(), an.get(), bd.get(), 0, 0), 0);
    for (const word& w : words)
      ASSERT_EQ(accepts(d.get(), w), accepts(an.get(), w) && !accepts(bd.get(), w)) << show(w);

    // Language tests: A against its determinized and minimized self, and
    // against the union with B; inclusion agrees with any counterexample.
    fso_own ad(det_fso(nullptr, a.get(), 0));
    trim_fso(ad.get(), 1);
    fso_own am(gmnm_fso_copy(ad.get()));
    if (am != nullptr && am->nb_states > 0) {
      EXPECT_EQ(equivalent_fso(ad.get(), am.get()), 1);
    }
    fso_own bt(det_fso(nullptr, b.get(), 0));
    trim_fso(bt.get(), 1);
    fso_own u(unify_fso(ad.get(), bt.get()));
    EXPECT_EQ(included_fso(ad.get(), u.get()), 1);
    bool counterexample = false;
    for (const word& w : words)
      counterexample = counterexample || (accepts(ad.get(), w) && !accepts(bt.get(), w));
    if (counterexample) {
      EXPECT_EQ(included_fso(ad.get(), bt.get()), 0);
    }
    const uint32_t common = first_common_final_fso(ad.get(), bt.get(), nullptr);
    bool some = false;
    for (const word& w : words) some = some || (accepts(ad.get(), w) && accepts(bt.get(), w));
    if (some) {
      EXPECT_EQ(common, 5u);
    }
  }
}

// Randomized composition of 2-band transducers without epsilons.
TEST(FsoInter, RandomComposition) {
  const uint32_t seed = base_seed() + 4;
  std::mt19937 rng(seed);
  const uint32_t syms[] = {L('a'), L('b')};
  std::vector<std::vector<uint32_t>> pairs_of;
  for (uint32_t p : syms)
    for (uint32_t q : syms) pairs_of.push_back({p, q});
  const auto words = all_words(pairs_of, 3);
  auto random_transducer = [&]() {
    spec sp;
    sp.bands = 2;
    sp.states = 1 + rng() % 4;
    uint32_t nb = rng() % (3 * sp.states + 1);
    for (uint32_t k = 0; k < nb; ++k)
      sp.arcs.push_back({static_cast<uint32_t>(rng() % sp.states), pairs_of[rng() % 4],
                         static_cast<uint32_t>(rng() % sp.states)});
    for (uint32_t s = 0; s < sp.states; ++s)
      if (rng() % 2 == 0) sp.finals[s] = 5;
    return sp;
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    fso_own a(build_test_kind(random_transducer())), b(build_test_kind(random_transducer()));
    fso_own r(new_test_kind(2));
    uint32_t map[5];
    trace_inter_match_1_fso(r.get(), a.get(), b.get(), map, nullptr, nullptr);
    for (const word& xz : words) {
      bool expected = false;
      for (const word& xy : words) {
        if (xy.size() != xz.size()) continue;
        word yz;
        bool same_x = true;
        for (size_t k = 0; k < xy.size(); ++k) {
          same_x = same_x && xy[k][0] == xz[k][0];
          yz.push_back({xy[k][1], xz[k][1]});
        }
        if (same_x && accepts(a.get(), xy) && accepts(b.get(), yz)) expected = true;
      }
      ASSERT_EQ(accepts(r.get(), xz), expected) << show(xz);
    }
  }
}

}  // namespace
