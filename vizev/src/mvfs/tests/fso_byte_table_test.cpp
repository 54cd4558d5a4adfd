// The flat byte-label table against the automaton it was built from: for
// every state and label 0..255 the table's arrival is the one the kind's
// "first transition with this label" slots give (both slot families), and
// its state types are the automaton's.
#include "mvfs/fso_byte_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fso_testkit.h"
#include "mvfs/fsobject.h"

namespace {

uint32_t probe_handle(FSOBJECT* a, uint32_t s, uint32_t label) {
  const fso_handle h = a->firstTransLet(a, s, label);
  return h == 0 ? fso_byte_table::kNone : a->arrState(a, h);
}

uint32_t probe_buffer(FSOBJECT* a, fso_trans_buf* b, uint32_t s, uint32_t label) {
  return a->firstTransLetX(a, b, s, label, 0) == nullptr ? fso_byte_table::kNone
                                                         : a->arrStateX(a, b);
}

void expect_same_as_automaton(const fso_byte_table& t, FSOBJECT* a, const char* what,
                              uint32_t seed) {
  ASSERT_TRUE(t.covers(a, a->nb_states)) << what << " seed " << seed;
  fso_trans_buf* b = a->getTransX(a);
  for (uint32_t s = 0; s < a->nb_states; ++s) {
    ASSERT_EQ(t.type(s), a->stateType(a, s)) << what << " seed " << seed << " state " << s;
    for (uint32_t label = 0; label < 256; ++label) {
      const uint32_t got = t.to(s, static_cast<uint8_t>(label));
      if (a->firstTransLet != nullptr) {
        ASSERT_EQ(got, probe_handle(a, s, label))
            << what << " seed " << seed << " state " << s << " label " << label;
      }
      ASSERT_EQ(got, probe_buffer(a, b, s, label))
          << what << " seed " << seed << " state " << s << " label " << label;
    }
  }
  a->freeTransX(a, b);
}

void expect_same_as_automaton(FSOBJECT* a, const char* what, uint32_t seed) {
  fso_byte_table t;
  ASSERT_TRUE(build_fso_byte_table(t, a, 1u << 20)) << what << " seed " << seed;
  expect_same_as_automaton(t, a, what, seed);
}

// The table of a kind read through its handle slots alone (its buffer slots
// hidden while the table is made).
void expect_same_through_handles(FSOBJECT* a, uint32_t seed) {
  const FSOBJECT saved = *a;
  a->getTransX = nullptr;
  a->firstTransX = nullptr;
  fso_byte_table t;
  const bool built = build_fso_byte_table(t, a, 1u << 20);
  *a = saved;
  ASSERT_TRUE(built) << "seed " << seed;
  expect_same_as_automaton(t, a, "list kind through handles", seed);
}

// Random automata with repeated labels on a state (the first of the list
// wins), states with few transitions (scanned) and with more than fit a scan
// (label sets, with labels in all four 64-bit words), on both a list kind
// and the test kind.
TEST(FsoByteTable, ArrivalsAndTypesAreTheAutomatons) {
  std::vector<uint32_t> letters;
  for (uint32_t l = 0; l < 256; l += 7) letters.push_back(l);
  letters.push_back(255);
  letters.push_back(0);
  for (uint32_t k = 0; k < 40; ++k) {
    const uint32_t seed = fso_testkit::base_seed() + k;
    std::mt19937 rng(seed);
    fso_testkit::spec sp = fso_testkit::random_spec(rng, letters, false, {1, 2, 7}, 12);
    // A crowded state: more labels than a scan takes.
    for (uint32_t n = 0; n < 3 * fso_byte_table::kScanned; ++n)
      sp.arcs.push_back(
          {0, {letters[rng() % letters.size()]}, static_cast<uint32_t>(rng() % sp.states)});
    FSOBJECT* list = fso_testkit::build_at_l13(sp);
    FSOBJECT* test_kind = fso_testkit::build_test_kind(sp);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(test_kind, nullptr);
    expect_same_as_automaton(list, "list kind", seed);
    expect_same_through_handles(list, seed);
    expect_same_as_automaton(test_kind, "test kind", seed);
    list->release(list, 0);
    test_kind->release(test_kind, 0);
  }
}

// Labels above 255 stay out of the table; an automaton with too many states
// gets none (the caller walks the automaton).
TEST(FsoByteTable, WideLabelsAndLimits) {
  fso_testkit::spec sp;
  sp.states = 3;
  sp.arcs = {{0, {300}, 1}, {0, {44}, 2}, {1, {'a'}, 2}};
  sp.finals[2] = 5;
  FSOBJECT* a = fso_testkit::build_test_kind(sp);
  fso_byte_table t;
  ASSERT_TRUE(build_fso_byte_table(t, a, 3));
  EXPECT_EQ(t.to(0, 44), 2u);
  EXPECT_EQ(t.labels.size(), 2u);
  EXPECT_EQ(t.to(1, 'a'), 2u);
  EXPECT_EQ(t.to(1, 'b'), fso_byte_table::kNone);
  EXPECT_EQ(t.type(2), 5u);
  EXPECT_FALSE(build_fso_byte_table(t, a, 2));
  EXPECT_FALSE(t.covers(a, a->nb_states));
  EXPECT_FALSE(build_fso_byte_table(t, nullptr, 10));
  a->release(a, 0);
}

}  // namespace
