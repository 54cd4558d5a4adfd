/*
 * Runs det_fso on small automata and checks the automaton it builds: how subsets are numbered,
 * which final type a merged state gets, and which properties are set afterwards. The automata come
 * from spec values through the test kit, and results are compared either as a text dump or by
 * running words through source and result. Because det_fso strips epsilon transitions from its
 * source in place, tests that need the source language afterwards build a second, untouched copy.
 * The last test repeats one construction while making a later allocation fail each time.
 */
#include "mvfs/fso_det.h"

#include <gtest/gtest.h>

#include <memory>

#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// The cast through uint8_t keeps a char above 127 from being sign-extended into a huge label.
uint32_t L(char c) { return static_cast<uint8_t>(c); }

// No state has two transitions with one label vector, and none is epsilon.
void expect_deterministic(FSOBJECT* f) {
  // One transition buffer serves the walks over all states and goes back to the same object once
  // the last walk is done.
  fso_trans_buf* b = f->getTransX(f);
  const uint32_t n = f->spaceDim(f);
  std::vector<uint32_t> labels(n);
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    std::set<std::vector<uint32_t>> seen;
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      f->labelsX(f, labels.data(), t);
      // The insert reports false when the same label vector was already seen at this state, which
      // is exactly a second transition on one label.
      EXPECT_TRUE(seen.insert(labels).second) << "state " << s;
      // Looks at band 0 only, against '~', the epsilon symbol the specs here are built with.
      EXPECT_NE(labels[0], L('~'));
    }
  }
  f->freeTransX(f, b);
}

// The breadth-first numbering of subsets: {0}=0, {1,2}=1, {3}=2, {1,3}=3.
TEST(FsoDet, NumbersSubsetsBreadthFirst) {
  spec sp;
  sp.states = 4;
  // From {1,2}, a leads only from 2 to 3, giving {3}=2, while b leads from 1 to 3 and from 2 to 1,
  // giving {1,3}=3. Reading b from {1,3} gives {3} again, so state 2 is reused.
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('a')}, 2}, {0, {L('b')}, 3},
             {1, {L('b')}, 3}, {2, {L('a')}, 3}, {2, {L('b')}, 1}};
  sp.finals = {{3, 5}};
  fso_own src(build_at_l13(sp));
  // With a null target the result is a new object that the caller has to free.
  fso_own det(det_fso(nullptr, src.get(), 0));
  ASSERT_NE(det, nullptr);
  EXPECT_EQ(fsif(det.get()),
            "#! fsif 1.0\n"
            "# Morvanta Finite-State Interchange Format\n"
            "# import type: Morvanta FSOBJECT AT_L13\n"
            "DIM: 1\n"
            "ALPHABETS: CHAR\n"
            "STATE TYPE: INT\n"
            "STATES: 4\n"
            "TRANSITIONS 5\n"
            "[0,0]:- a ->1; - b ->2\n"
            "[1,0]:- a ->2; - b ->3\n"
            "[2,5]:\n"
            "[3,5]:- b ->2\n");
  EXPECT_EQ(det->props(det.get())->deterministic, FSO_YES);
  EXPECT_EQ(det->props(det.get())->subsequential[0], FSO_YES);
}

TEST(FsoDet, DeterministicInputKeepsItsStatesInDiscoveryOrder) {
  // 0 -b-> 2, 0 -a-> 1, 2 -a-> 1: discovery order is a (state 1), b (state 2).
  spec sp;
  sp.states = 3;
  // The b transition is listed first on purpose. If numbering followed insertion order, b would
  // lead to state 1 and the two type checks below would be swapped.
  sp.arcs = {{0, {L('b')}, 2}, {0, {L('a')}, 1}, {2, {L('a')}, 1}};
  sp.finals = {{1, 5}};
  fso_own src(build_at_l13(sp));
  fso_own det(det_fso(nullptr, src.get(), 0));
  EXPECT_EQ(det->nb_states, 3u);
  EXPECT_EQ(det->stateType(det.get(), 1), 5u);
  EXPECT_EQ(det->stateType(det.get(), 2), 0u);
}

TEST(FsoDet, ConflictingFinalTypes) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('a')}, 2}};
  sp.finals = {{1, 5}, {2, 7}};
  fso_own src(build_at_l13(sp));
  {
    // The inner block ends this recorder before the next one starts, so the expected error is not
    // counted in the checks for policy 1.
    vizev_testing::recording_handler rec;
    fso_own det(det_fso(nullptr, src.get(), 0));
    EXPECT_TRUE(rec.saw(MV_ERROR,
                        "Two different terminal states with different values cannot be merged "
                        "during determinization\n"));
    ASSERT_NE(det, nullptr);
    EXPECT_EQ(det->stateType(det.get(), 1), 7u);  // the later member's type stays
  }
  // Policy 1: the first member's type, no error.
  vizev_testing::recording_handler rec;
  fso_own det(det_fso(nullptr, src.get(), 1));
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(det->stateType(det.get(), 1), 5u);
  // Equal types merge silently.
  sp.finals = {{1, 5}, {2, 5}};
  // The source is rebuilt because changing sp does not affect an object already built from it.
  // Policy 0 is used again to show that only differing types raise the error.
  fso_own same(build_at_l13(sp));
  fso_own det2(det_fso(nullptr, same.get(), 0));
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(det2->nb_states, 2u);
}

TEST(FsoDet, EpsilonRemovalChangesTheSource) {
  // 0 -e-> 1 -e-> 2 -e-> 1 (a cycle), 2 -a-> 3 final; 1 final type 7.
  spec sp;
  sp.states = 4;
  sp.epsilon = '~';
  sp.arcs = {{0, {L('~')}, 1}, {1, {L('~')}, 2}, {2, {L('~')}, 1}, {2, {L('a')}, 3}};
  sp.finals = {{3, 5}, {1, 7}};
  fso_own src(build_at_l13(sp));
  fso_own det(det_fso(nullptr, src.get(), 0));
  fso_props* p = src->props(src.get());
  EXPECT_EQ(p->has_epsilon, FSO_NO);
  EXPECT_EQ(p->deterministic, FSO_NO);
  EXPECT_EQ(count_epsilon(src.get()), 0u);
  // State 0 reaches state 1 by epsilon, so the empty word ends with type 7.
  EXPECT_EQ(run(det.get(), {}), std::set<uint32_t>{7});
  EXPECT_EQ(run(det.get(), {{L('a')}}), std::set<uint32_t>{5});
  // Once epsilons are gone, state 0 reads a straight to 3. The reachable subsets are {0} and {3},
  // and source states 1 and 2 drop out.
  EXPECT_EQ(det->nb_states, 2u);
}

TEST(FsoDet, BandWithoutEpsilonRemovesNothing) {
  spec sp;
  sp.states = 2;
  sp.arcs = {{0, {L('a')}, 1}};
  fso_own f(build_at_l13(sp));
  fso_props* p = remove_epsilon_fso(f.get(), nullptr);
  EXPECT_EQ(f->nb_transitions, 1u);
  EXPECT_EQ(p->has_epsilon, FSO_NO);
  // A single a transition is deterministic, yet the flag comes back as FSO_NO. After this call the
  // flag says nothing about the actual transitions.
  EXPECT_EQ(p->deterministic, FSO_NO);
  EXPECT_EQ(p->subsequential[0], FSO_NO);
}

TEST(FsoDet, SourceWithoutStatesReturnsTargetUntouched) {
  fso_own empty(new_at_l13_fso_with_capacity(4));
  EXPECT_EQ(det_fso(nullptr, empty.get(), 0), nullptr);
}

TEST(FsoDet, MultiBandLabelVectors) {
  // Two bands: (a,x) twice to 1 and 2, (a,y) to 3. Subsets compare whole vectors.
  spec sp;
  sp.bands = 2;
  sp.states = 4;
  sp.arcs = {{0, {L('a'), L('x')}, 1}, {0, {L('a'), L('y')}, 3}, {0, {L('a'), L('x')}, 2}};
  sp.finals = {{1, 5}, {2, 5}, {3, 5}};
  fso_own src(build_test_kind(sp));
  fso_own target(new_test_kind(2));
  // The result goes into target, which the smart pointer already owns, so the return value must
  // not be given a second owner.
  det_fso(target.get(), src.get(), 0);
  EXPECT_EQ(target->nb_states, 3u);
  EXPECT_EQ(target->nb_transitions, 2u);
  expect_deterministic(target.get());
  // A one-band result gets FSO_YES here, as in the first test, while with two bands the property
  // stays undecided.
  EXPECT_EQ(target->props(target.get())->subsequential[0], FSO_UNKNOWN);
}

// Randomized: determinization preserves the language (and the type of every
// word when all final types agree) on many small automata with epsilons.
TEST(FsoDet, RandomLanguagePreserved) {
  const uint32_t seed = base_seed();
  std::mt19937 rng(seed);
  const std::vector<uint32_t> letters{L('a'), L('b'), L('c')};
  std::vector<std::vector<uint32_t>> steps;
  for (uint32_t l : letters) steps.push_back({l});
  const auto words = all_words(steps, 5);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) +
                 " (set VIZEV_FSO_SEED to vary)");
    // Even rounds draw from a and b, odd rounds also from c. Type 5 is the only final type
    // offered, so merged subsets cannot conflict and types can be compared exactly.
    spec sp =
        random_spec(rng, {letters.begin(), letters.begin() + 2 + round % 2}, round % 3 != 0, {5});
    // The reference is a separate build because det_fso rewrites src when it removes epsilons.
    fso_own ref(build_at_l13(sp));
    fso_own src(build_at_l13(sp));
    fso_own det(det_fso(nullptr, src.get(), 0));
    ASSERT_NE(det, nullptr);
    expect_deterministic(det.get());
    for (const word& w : words) {
      ASSERT_EQ(run(ref.get(), w), run(det.get(), w)) << show(w);
      ASSERT_EQ(run(ref.get(), w), run(src.get(), w)) << "after epsilon removal " << show(w);
    }
  }
}

}  // namespace

namespace {

// Memory running out at any allocation of the construction never gives a
// half-built automaton as a result: either null or the whole determinization.
TEST(FsoDet, OutOfMemoryGivesNoHalfBuiltResult) {
  spec sp;
  sp.states = 4;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('a')}, 2}, {0, {L('b')}, 3},
             {1, {L('b')}, 3}, {2, {L('a')}, 3}, {2, {L('b')}, 1}};
  sp.finals = {{3, 5}};
  fso_own ref(build_at_l13(sp));
  std::vector<std::vector<uint32_t>> steps{{L('a')}, {L('b')}};
  const auto words = all_words(steps, 5);
  // The run is repeated with n moved up by one each time, until a run completes without the
  // injected failure. By then every allocation of the construction has had its turn.
  for (uint64_t n = 1;; ++n) {
    fso_own src(build_at_l13(sp));
    vizev_testing::recording_handler rec;
    FSOBJECT* got = nullptr;
    bool failed;
    {
      // The failing allocator lives only around the det_fso call. The source is built before it,
      // and the checks below allocate normally again.
      vizev_testing::failing_allocator fail(n);
      got = det_fso(nullptr, src.get(), 0);
      failed = fail.failed();
    }
    if (got != nullptr) {
      fso_own det(got);
      for (const word& w : words) ASSERT_EQ(run(ref.get(), w), run(det.get(), w)) << n << show(w);
    }
    if (!failed) break;
    // Bounds the loop in case the failure is reported for every n.
    ASSERT_LT(n, 2000u);
  }
}

}  // namespace
