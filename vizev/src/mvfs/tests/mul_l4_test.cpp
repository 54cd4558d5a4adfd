/*
 * Checks the multi-band automaton MUL_L4 as a linked list per state, as a binary file and through
 * the generic FSOBJECT slots laid over it. Small hand-built automata pin exact results, while
 * seeded random ones compare the direct functions with their generic counterparts, often on a twin
 * built from the same seed. Both sides are turned into text by dump or into word sets by language
 * and then compared. Wrappers follow two ownership patterns: one freed with free_fso owns its
 * automaton, while one freed with free_fso_surface only borrows an automaton that a mul_own still
 * holds.
 */
#include "mvfs/mul_l4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_apply_file.h"
#include "mvfs/fso_det_default.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_sequ.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using mul_own = std::unique_ptr<MUL_L4, free_fn<destroy_mul_l4>>;
using fso_own = std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)>;

// Transitions of a state as (labels..., target) tuples in list order.
std::vector<std::vector<uint32_t>> trans_of(const MUL_L4* m, uint32_t s) {
  std::vector<std::vector<uint32_t>> out;
  // The labels array holds one label per band and then the target state, so the copied range is
  // one longer than nb_bands. With two bands, labels 1 and 9 leading to state 0 come out as {1, 9,
  // 0}.
  for (const mul_l4_trans* t = m->state[s]->first; t; t = t->next)
    out.emplace_back(t->labels, t->labels + m->nb_bands + 1);
  return out;
}

using fso_test::memfile;

// Through a temporary (regular) file, whose size the reader knows.
mul_own read_back(const std::string& bytes) {
  return mul_own(fso_test::read_file_bytes(bytes, read_mul_l4));
}

// Takes a non-const automaton because writing can change it: a band without an alphabet is given
// one on the way.
std::string bytes_of(MUL_L4* m) {
  return memfile([&](FILE* f) { write_mul_l4(f, m); });
}

// A random automaton of b bands over labels 0..k-1 with rho lists.
mul_own random_mul(uint32_t seed, uint32_t b, uint32_t states, uint32_t k) {
  // The sequence of mt19937 is fixed by the standard, so a seed rebuilds the same automaton and a
  // failing seed can be rerun.
  std::mt19937 rng(seed);
  mul_own m(new_mul_l4(4, b));
  for (uint32_t s = 0; s < states; ++s) add_state_mul_l4(m.get());
  std::vector<uint32_t> labels(b);
  for (uint32_t s = 0; s < states; ++s) {
    // About one state in three gets a non-zero type, from 1 to 7.
    if (rng() % 3 == 0) m->state[s]->type = 1 + rng() % 7;
    // Between 0 and 5 insertions are tried. A repeated transition is not stored twice, so a state
    // can end up with fewer than j entries.
    for (uint32_t j = rng() % 6; j > 0; --j) {
      for (uint32_t& l : labels) l = rng() % k;
      add_trans_mul_l4(m.get(), s, labels.data(), rng() % states);
    }
  }
  // Rho values are added through a slot, so a wrapper is needed for a moment. Freeing only its
  // surface leaves the automaton alive for the return.
  FSOBJECT* w = mul_l4_fso_wrap(m.get());
  // The remainder keeps the band in range. With two bands the states 0, 3, 6, 9 use bands 0, 1, 0,
  // 1; with three bands they all use band 0.
  for (uint32_t s = 0; s < states; s += 3) w->addRho(w, s, s % b, rng() % 50);
  free_fso_surface(&w);
  return m;
}

TEST(MulL4, SortedInsertionAndDuplicates) {
  mul_own m(new_mul_l4(10, 1));
  add_state_mul_l4(m.get());
  // Only state 0 exists, yet the targets 5, 6 and 7 below are accepted: insertion does not require
  // the target to be present.
  const uint32_t two = 2, one = 1;
  mul_l4_trans* first = add_trans_mul_l4(m.get(), 0, &two, 5);
  add_trans_mul_l4(m.get(), 0, &one, 6);
  add_trans_mul_l4(m.get(), 0, &two, 7);
  EXPECT_EQ(trans_of(m.get(), 0), (std::vector<std::vector<uint32_t>>{{1, 6}, {2, 5}, {2, 7}}));
  // An exact repeat returns the transition already in the list and leaves the count at 3. The
  // pointer from the first call is still the right one, so the later insertions did not move that
  // record.
  EXPECT_EQ(add_trans_mul_l4(m.get(), 0, &two, 5), first);
  EXPECT_EQ(m->nb_transitions, 3u);
  // Starts at a value that is not a state here, so the 0 found afterwards must have been written
  // by the check. State 0 fails because label 2 leads to both 5 and 7.
  uint32_t bad = 9;
  EXPECT_EQ(is_deterministic_mul_l4(m.get(), &bad), 0);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(is_sorted_mul_l4(m.get(), nullptr), 1);
}

// The label of band 0 outweighs the later ones: (1, 9) goes before (2, 0) although 9 is larger
// than 0.
TEST(MulL4, FirstBandDecides) {
  mul_own m(new_mul_l4(10, 2));
  add_state_mul_l4(m.get());
  const uint32_t a[] = {2, 0}, b[] = {1, 9};
  add_trans_mul_l4(m.get(), 0, a, 0);
  add_trans_mul_l4(m.get(), 0, b, 0);
  EXPECT_EQ(trans_of(m.get(), 0), (std::vector<std::vector<uint32_t>>{{1, 9, 0}, {2, 0, 0}}));
  EXPECT_EQ(is_deterministic_mul_l4(m.get(), nullptr), 1);
}

TEST(MulL4, GrowthKeepsStatesAndRho) {
  // The wrapper owns the automaton from here on, so m stays a plain pointer that is valid as long
  // as f lives.
  MUL_L4* m = new_mul_l4(4, 2);
  fso_own f(mul_l4_fso_wrap(m), free_fso);
  for (int i = 0; i < 3; ++i) f->addState(f.get());
  EXPECT_EQ(m->capacity, 4u);
  // State 2 gets its type and rho values before the table grows, so the later checks show that
  // growth carried them over.
  f->setStateType(f.get(), 2, 7);
  f->addRho(f.get(), 2, 1, 42);
  f->addRho(f.get(), 2, 1, 43);
  f->addRho(f.get(), 2, 1, 42);  // already there
  // The return value is the number of states after the addition, not the index of the new one.
  // This fourth state also doubles the capacity from 4 to 8, so the table grows before it is
  // completely full.
  EXPECT_EQ(f->addState(f.get()), 4u);
  EXPECT_EQ(m->capacity, 8u);
  EXPECT_EQ(f->nb_states, 4u);
  EXPECT_EQ(f->stateType(f.get(), 2), 7u);
  std::vector<uint32_t> seen;
  uint32_t v = 0;
  // A handle of 0 ends the walk, and v counts only while the handle is non-zero. The newest value
  // comes first, and the repeated 42 neither appears twice nor moves to the front.
  for (uintptr_t c = f->firstRho(f.get(), &v, 2, 1); c != 0; c = f->nextRho(f.get(), &v, c))
    seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<uint32_t>{43, 42}));
  EXPECT_EQ(f->firstRho(f.get(), &v, 2, 0), 0u);
  // A zero capacity starts at 10.
  mul_own z(new_mul_l4(0, 1));
  EXPECT_EQ(add_state_mul_l4(z.get()), 1u);
  EXPECT_EQ(z->capacity, 10u);
  vizev_testing::recording_handler rec;
  // Four states are present, so a size of 2 is refused with 0 instead of dropping states.
  EXPECT_EQ(adjust_to_size_mul_l4(m, 2), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "Cannot reduce automaton capacity to less than the current number of "
                      "states\n"));
}

TEST(MulL4, SlotsWalkEditAndSort) {
  MUL_L4* m = new_mul_l4(10, 2);
  fso_own f(mul_l4_fso_wrap(m), free_fso);
  f->addState(f.get());
  f->addState(f.get());
  const uint32_t x[] = {3, 1}, y[] = {5, 2}, z[] = {5, 7};
  f->addTrans(f.get(), 0, x, 1);
  f->addTrans(f.get(), 0, y, 1);
  f->addTrans(f.get(), 0, z, 0);
  EXPECT_EQ(f->nb_transitions, 3u);
  // The buffer is the cursor of the walk: the first and next slots place it on a transition, and
  // labelX, arrStateX and chgLabelX then work on that position. It can be reused for a new walk.
  fso_trans_buf* b = f->getTransX(f.get());
  // Looks for label 5 in band 0, so it passes over (3,1) and stops at (5,2)->1. The next call
  // finds (5,7)->0, and the one after that runs out.
  ASSERT_NE(f->firstTransLetX(f.get(), b, 0, 5, 0), nullptr);
  EXPECT_EQ(f->labelX(f.get(), b, 1), 2u);
  ASSERT_NE(f->nextTransLetX(f.get(), b, 5, 0), nullptr);
  EXPECT_EQ(f->arrStateX(f.get(), b), 0u);
  EXPECT_EQ(f->nextTransLetX(f.get(), b, 5, 0), nullptr);
  ASSERT_NE(f->firstTransLetX(f.get(), b, 0, 7, 1), nullptr);
  // Relabel the first transition past the others, then sort again.
  f->firstTransX(f.get(), b, 0);
  // Changes the label in place and does not move the transition, so (9,1) stays at the head and
  // the list is out of order until sortTrans runs.
  f->chgLabelX(f.get(), b, 0, 9);
  EXPECT_EQ(is_sorted_mul_l4(m, nullptr), 0);
  f->sortTrans(f.get());
  EXPECT_EQ(trans_of(m, 0), (std::vector<std::vector<uint32_t>>{{5, 2, 1}, {5, 7, 0}, {9, 1, 1}}));
  // Removes the head of the list of state 0, which after sorting is (5,2)->1.
  f->deleteFirstTransX(f.get(), 0);
  EXPECT_EQ(f->nb_transitions, 2u);
  f->freeTransX(f.get(), b);
  // Clearing removes the states but keeps the capacity of 10.
  f->clear(f.get());
  EXPECT_EQ(m->nb_states, 0u);
  EXPECT_EQ(m->capacity, 10u);
}

TEST(MulL4, BandsSwapAndSelect) {
  mul_own m = random_mul(7, 3, 12, 9);
  // Swapping a band with itself must yield a plain copy, with the same list order and types.
  mul_own same(swb_mul_l4(m.get(), 0, 0));
  ASSERT_NE(same, nullptr);
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    EXPECT_EQ(trans_of(same.get(), s), trans_of(m.get(), s));
    EXPECT_EQ(same->state[s]->type, m->state[s]->type);
  }
  mul_own sw(swb_mul_l4(m.get(), 0, 2));
  // Lists the source bands in the order they take in the result, so a transition (p, q, r) becomes
  // (r, p).
  const uint32_t pick[] = {2, 0};
  mul_own sel(select_bands_mul_l4(m.get(), 2, pick));
  ASSERT_NE(sw, nullptr);
  ASSERT_NE(sel, nullptr);
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    // A new first band changes the sort order of the lists, so the transitions are compared
    // without regard to their position.
    std::multiset<std::vector<uint32_t>> want_sw, got_sw, want_sel, got_sel;
    for (auto t : trans_of(m.get(), s)) {
      want_sw.insert({t[2], t[1], t[0], t[3]});
      want_sel.insert({t[2], t[0], t[3]});
    }
    for (auto t : trans_of(sw.get(), s)) got_sw.insert(t);
    for (auto t : trans_of(sel.get(), s)) got_sel.insert(t);
    EXPECT_EQ(got_sw, want_sw);
    // Dropping band 1 can make different transitions equal: (1,4,2)->0 and (1,5,2)->0 both become
    // (2,1)->0. Comparing as sets leaves open how many copies the result keeps.
    EXPECT_EQ(std::set<std::vector<uint32_t>>(want_sel.begin(), want_sel.end()),
              std::set<std::vector<uint32_t>>(got_sel.begin(), got_sel.end()));
  }
  vizev_testing::recording_handler rec;
  // Bands count from 0, so with three of them 3 is the first number out of range.
  EXPECT_EQ(swb_mul_l4(m.get(), 3, 0), nullptr);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "Argument for first band is 3, but <mul> only has 3 bands (dimensions)\n"));
  EXPECT_EQ(swb_mul_l4(m.get(), 0, 5), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "Argument for second band is 5, but <mul> only has 3 bands (dimensions)\n"));
  const uint32_t wrong[] = {4};
  EXPECT_EQ(select_bands_mul_l4(m.get(), 1, wrong), nullptr);
}

TEST(MulL4, WriteReadRoundTripsByteExactly) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    // The seeds 1, 2 and 3 give 2, 3 and 1 bands, so the format is tried with each of these
    // widths.
    mul_own m = random_mul(seed, 1 + seed % 3, 30, 20);
    std::string first = bytes_of(m.get());
    // Bands without an alphabet received an INT alphabet.
    for (uint32_t i = 0; i < m->nb_bands; ++i) EXPECT_EQ(m->alphs[i]->tag, ALPH_TAG_INT);
    mul_own back = read_back(first);
    ASSERT_NE(back, nullptr) << seed;
    EXPECT_EQ(back->nb_transitions, m->nb_transitions);
    for (uint32_t s = 0; s < m->nb_states; ++s)
      EXPECT_EQ(trans_of(back.get(), s), trans_of(m.get(), s));
    // Writing the copy again also compares whatever the file holds beyond the transitions checked
    // above.
    EXPECT_EQ(bytes_of(back.get()), first) << seed;
    assert_struct_mul_l4(back.get());
  }
}

TEST(MulL4, ReadSortsAndDropsDuplicates) {
  mul_own m(new_mul_l4(10, 2));
  add_state_mul_l4(m.get());
  add_state_mul_l4(m.get());
  const uint32_t a[] = {4, 4}, b[] = {1, 1}, c[] = {2, 0};
  add_trans_mul_l4(m.get(), 0, a, 1);
  add_trans_mul_l4(m.get(), 0, b, 1);
  add_trans_mul_l4(m.get(), 0, c, 0);
  // Spoil the order and make an exact repeat behind the list's back:
  // (1,1)->1, (2,0)->0, (4,4)->1 becomes (4,4)->1, (2,0)->0, (4,4)->1.
  m->state[0]->first->labels[0] = 4;
  m->state[0]->first->labels[1] = 4;
  mul_own back = read_back(bytes_of(m.get()));
  ASSERT_NE(back, nullptr);
  // The two copies of (4,4)->1 count as one, and (2,0)->0 moves ahead of it. The transition count
  // must follow the shortened list, not the three transitions that were written.
  EXPECT_EQ(trans_of(back.get(), 0), (std::vector<std::vector<uint32_t>>{{2, 0, 0}, {4, 4, 1}}));
  EXPECT_EQ(back->nb_transitions, 2u);
  EXPECT_EQ(is_sorted_mul_l4(back.get(), nullptr), 1);
}

TEST(MulL4, ReaderRefusesBadBodies) {
  mul_own m = random_mul(11, 2, 8, 5);
  std::string good = bytes_of(m.get());
  vizev_testing::recording_handler rec;
  // Every truncation is refused.
  for (size_t n = 0; n < good.size(); ++n) {
    // The loop stops one short of the full size, so even a body lacking just its last byte has to
    // be refused.
    EXPECT_EQ(read_back(good.substr(0, n)), nullptr) << n;
  }
  // Wrong type.
  std::string wrong = good;
  wrong[4] = 1;
  // Forgets the messages of the truncated reads, so the expected one can only come from the read
  // that follows.
  rec.clear();
  EXPECT_EQ(read_back(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type\n"));
  // Counts the stream cannot hold: states (offset 16) and bands (offset 12).
  for (size_t at : {12u, 16u}) {
    std::string poked = good;
    // When the low byte is stored first, offset + 3 is the highest byte of the count, and 0x7f
    // there makes it at least 0x7f000000, over two billion.
    poked[at + 3] = '\x7f';
    rec.clear();
    EXPECT_EQ(read_back(poked), nullptr) << at;
    EXPECT_TRUE(rec.saw(MV_ERROR)) << at;
  }
  // Every single byte changed: a defined result, and an accepted body walks
  // within its states.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string poked = good;
    // XOR with a non-zero constant changes the byte whatever it held; 0x00 becomes 0x5a, for
    // example.
    poked[i] = static_cast<char>(poked[i] ^ 0x5a);
    mul_own p = read_back(poked);
    // Refusal is a valid outcome. A changed label, say, may still leave a readable automaton, and
    // then the targets must lie within the state table, because walks use them as indexes.
    if (!p) continue;
    for (uint32_t s = 0; s < p->nb_states; ++s)
      for (const mul_l4_trans* t = p->state[s]->first; t; t = t->next)
        ASSERT_LT(t->labels[p->nb_bands], p->nb_states);
  }
}

TEST(MulL4, FsoReadWriteSlots) {
  mul_own m = random_mul(5, 3, 10, 6);
  // Ownership passes from m to the wrapper, so m must not be used after this line.
  fso_own f(mul_l4_fso_wrap(m.release()), free_fso);
  std::string bytes = memfile([&](FILE* fp) { f->write(f.get(), fp); });
  // The stream reads directly from the string's memory, so bytes has to outlive fp.
  FILE* fp = fmemopen(bytes.data(), bytes.size(), "rb");
  // The write slot puts the tag first, but the read slot expects it to be consumed already.
  // Without this read, the tag would be taken for the start of the body.
  EXPECT_EQ(stream_bytes::next_word(fp), MUL_L4_TAG);
  fso_own g(new_mul_l4_fso(), free_fso);
  ASSERT_EQ(g->read(g.get(), fp), 1);
  fclose_file(fp);
  EXPECT_EQ(g->nb_states, f->nb_states);
  EXPECT_EQ(g->nb_transitions, f->nb_transitions);
  EXPECT_EQ(g->spaceDim(g.get()), 3u);
  // The duplicate has an automaton of its own, which is why d and f can both be freed with
  // free_fso.
  fso_own d(f->duplicate(f.get()), free_fso);
  ASSERT_NE(d, nullptr);
  auto* dm = static_cast<MUL_L4*>(d->underlying);
  auto* fm = static_cast<MUL_L4*>(f->underlying);
  for (uint32_t s = 0; s < fm->nb_states; ++s) EXPECT_EQ(trans_of(dm, s), trans_of(fm, s));
  EXPECT_EQ(bytes_of(dm), bytes_of(fm));
  assert_struct_fsobject(g.get());
  // The legacy walk is refused with a warning.
  vizev_testing::recording_handler rec;
  EXPECT_EQ(f->firstTrans(f.get(), 0), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Old protocol\n"));
}

// ---- the generic algorithms through wrappers ----

// A canonical text of an object: per state its type, transitions and final
// outputs.
std::string dump(FSOBJECT* f) {
  // State numbers and list order go into the text, so two dumps agree only if both objects number
  // their states and order their transitions alike. That is stricter than accepting the same
  // words.
  const uint32_t n = f->spaceDim(f);
  std::string out;
  std::vector<uint32_t> labels(n);
  fso_trans_buf* b = f->getTransX(f);
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    out += std::to_string(s) + " type " + std::to_string(f->stateType(f, s)) + ":";
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      f->labelsX(f, labels.data(), t);
      out += " (";
      for (uint32_t l : labels) out += std::to_string(l) + ",";
      out += std::to_string(f->arrStateX(f, t)) + ")";
    }
    // The firstRho slot may be null for kinds without final outputs; the test in the loop
    // condition lets these be dumped as well.
    for (uint32_t band = 0; band < n && f->firstRho != nullptr; ++band) {
      uint32_t v = 0;
      for (uintptr_t c = f->firstRho(f, &v, s, band); c != 0; c = f->nextRho(f, &v, c))
        out += " rho" + std::to_string(band) + "=" + std::to_string(v);
    }
    out += "\n";
  }
  f->freeTransX(f, b);
  return out;
}

std::string dump(MUL_L4* m) {
  FSOBJECT* w = mul_l4_fso_wrap(m);
  std::string out = dump(w);
  free_fso_surface(&w);
  return out;
}

// A random automaton of b bands with CHAR alphabets over labels 'a'..'a'+k-1.
mul_own random_char_mul(uint32_t seed, uint32_t b, uint32_t states, uint32_t k) {
  std::mt19937 rng(seed);
  mul_own m(new_mul_l4(4, b));
  for (uint32_t s = 0; s < states; ++s) add_state_mul_l4(m.get());
  for (uint32_t band = 0; band < b; ++band) {
    // Assigning the pointer counts nothing, so the reference held by the band is added by hand on
    // the next line. Each band gets an alphabet object of its own.
    m->alphs[band] = new_alp_ascii_alph_o('0');
    ++m->alphs[band]->refcount;
  }
  std::vector<uint32_t> labels(b);
  for (uint32_t s = 0; s < states; ++s) {
    if (rng() % 3 == 0) m->state[s]->type = 1 + rng() % 2;
    for (uint32_t j = rng() % 4; j > 0; --j) {
      for (uint32_t& l : labels) l = 'a' + rng() % k;
      add_trans_mul_l4(m.get(), s, labels.data(), rng() % states);
    }
  }
  return m;
}

// The accepted words of up to 3 steps, with their types.
std::map<std::string, std::set<uint32_t>> language(MUL_L4* m, uint32_t k) {
  // Starts with one empty tuple, since each band multiplies the list by k and an empty list would
  // stay empty. Three bands and k = 2 give 1, 2, 4 and finally 8 tuples.
  std::vector<std::vector<uint32_t>> letters{{}};
  for (uint32_t band = 0; band < m->nb_bands; ++band) {
    std::vector<std::vector<uint32_t>> next;
    for (const auto& l : letters)
      for (uint32_t c = 0; c < k; ++c) {
        auto v = l;
        v.push_back('a' + c);
        next.push_back(v);
      }
    letters = next;
  }
  FSOBJECT* w = mul_l4_fso_wrap(m);
  std::map<std::string, std::set<uint32_t>> out;
  for (const auto& word : fso_testkit::all_words(letters, 3)) {
    auto types = fso_testkit::run(w, word);
    // Words that reach no final state are left out, so the presence of a key means that the word
    // is accepted.
    if (!types.empty()) out[fso_testkit::show(word)] = types;
  }
  free_fso_surface(&w);
  return out;
}

TEST(MulL4Ops, MinimizeAgreesWithGenericAndKeepsLanguage) {
  for (uint32_t seed = 1; seed <= 15; ++seed) {
    // Minimizing works in place, so each of the two ways needs its own automaton; the same seed
    // makes them equal.
    mul_own a = random_char_mul(seed, 3, 6, 2);
    mul_own b = random_char_mul(seed, 3, 6, 2);
    const auto before = language(a.get(), 2);
    ASSERT_NE(minimize_mul_l4(a.get(), 1, nullptr, nullptr, nullptr), nullptr);
    FSOBJECT* w = mul_l4_fso_wrap(b.get());
    gmnm_fso(w, 1, nullptr, nullptr, nullptr);
    free_fso_surface(&w);
    EXPECT_EQ(dump(a.get()), dump(b.get())) << "seed " << seed;
    EXPECT_EQ(language(a.get(), 2), before) << "seed " << seed;
    // The count is back at 0, so the function has kept no reference to its operand.
    EXPECT_EQ(a->refcount, 0);
    uint32_t later = 0, earlier = 0;
    uint32_t later2 = 0, earlier2 = 0;
    FSOBJECT* wb = mul_l4_fso_wrap(b.get());
    EXPECT_EQ(check_min_mul_l4(&later, &earlier, a.get()),
              check_min_fsobject(&later2, &earlier2, wb));
    free_fso_surface(&wb);
    EXPECT_EQ(later, later2);
    EXPECT_EQ(earlier, earlier2);
  }
}

TEST(MulL4Ops, CheckMinFindsEqualStates) {
  // States 1 and 2 are alike (final, no transitions).
  mul_own m(new_mul_l4(4, 2));
  for (int s = 0; s < 3; ++s) add_state_mul_l4(m.get());
  const uint32_t l1[] = {1, 1}, l2[] = {2, 2};
  add_trans_mul_l4(m.get(), 0, l1, 1);
  add_trans_mul_l4(m.get(), 0, l2, 2);
  m->state[1]->type = m->state[2]->type = 5;
  uint32_t later = 0, earlier = 0;
  // The result 0 says the automaton is not minimal, and the pair is reported with the higher state
  // number in the first argument.
  EXPECT_EQ(check_min_mul_l4(&later, &earlier, m.get()), 0);
  EXPECT_EQ(later, 2u);
  EXPECT_EQ(earlier, 1u);
}

TEST(MulL4Ops, UnionAgreesWithGenericAndUnitesLanguages) {
  for (uint32_t seed = 1; seed <= 15; ++seed) {
    mul_own a = random_char_mul(seed, 3, 5, 2), b = random_char_mul(seed + 100, 3, 5, 2);
    // The generic union runs on twins, so nothing that unify_mul_l4 may do to its operands can
    // influence the comparison.
    mul_own a2 = random_char_mul(seed, 3, 5, 2), b2 = random_char_mul(seed + 100, 3, 5, 2);
    auto expected = language(a.get(), 2);
    for (auto& [w, types] : language(b.get(), 2)) expected[w].insert(types.begin(), types.end());
    mul_own u(unify_mul_l4(a.get(), b.get()));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(a->refcount, 0);
    FSOBJECT* wa = mul_l4_fso_wrap(a2.get());
    FSOBJECT* wb = mul_l4_fso_wrap(b2.get());
    FSOBJECT* g = unify_fso(wa, wb);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(dump(u.get()), dump(g)) << "seed " << seed;
    // unify_into into an automaton with something to clear.
    mul_own into = random_char_mul(seed + 200, 3, 3, 2);
    // The caller supplies and frees the pair list; here it lasts for one round of the loop.
    std::unique_ptr<pair_lset, void (*)(pair_lset*)> pairs(new_pair_lset(16), free_pair_lset);
    unify_into_mul_l4(into.get(), a2.get(), b2.get(), pairs.get());
    EXPECT_EQ(dump(into.get()), dump(g)) << "seed " << seed;
    // The union result is owned here and freed whole, while wa and wb give up only their wrappers
    // because a2 and b2 still own the automata.
    free_fso(g);
    free_fso_surface(&wa);
    free_fso_surface(&wb);
    // Types may merge where the union meets two finals; the words stay.
    auto got = language(u.get(), 2);
    // Equal sizes together with every found word being expected mean that both sets of words are
    // the same.
    ASSERT_EQ(got.size(), expected.size()) << "seed " << seed;
    for (auto& [w, types] : got) EXPECT_TRUE(expected.count(w)) << w;
  }
}

// A two-band CHAR trie of (input, output) words with types.
mul_own char_trie(const std::vector<std::pair<std::string, uint32_t>>& words) {
  mul_own m(new_mul_l4(4, 2));
  for (uint32_t band = 0; band < 2; ++band) {
    m->alphs[band] = new_alp_ascii_alph_o('0');
    ++m->alphs[band]->refcount;
  }
  add_state_mul_l4(m.get());
  for (const auto& [pairs, type] : words) {
    // pairs: "ax by" = steps (a, x), (b, y)
    uint32_t s = 0;
    // A step takes two characters and a space, hence the stride of 3. For "ax by" i is 0 and then
    // 3, and the last pair needs no space after it.
    for (size_t i = 0; i + 1 < pairs.size(); i += 3) {
      const uint32_t labels[] = {static_cast<uint8_t>(pairs[i]),
                                 static_cast<uint8_t>(pairs[i + 1])};
      // An existing transition with the same pair is reused, so "ax by" and "ax" share their first
      // step and the second word ends on an inner state.
      uint32_t next = MV_NONE;
      for (const mul_l4_trans* t = m->state[s]->first; t != nullptr; t = t->next)
        if (t->labels[0] == labels[0] && t->labels[1] == labels[1]) next = t->labels[2];
      if (next == MV_NONE) {
        // Adding a state returns the new total, so the index of the new state is one less.
        next = add_state_mul_l4(m.get()) - 1;
        add_trans_mul_l4(m.get(), s, labels, next);
      }
      s = next;
    }
    m->state[s]->type = type;
  }
  return m;
}

TEST(MulL4Ops, PathsLookupsAndLinesAgreeWithGeneric) {
  mul_own m = char_trie({{"ax by", 3}, {"ax", 4}, {"bz", 2}, {"ax bx cy", 6}});
  FSOBJECT* w = mul_l4_fso_wrap(m.get());
  int64_t printed = 0;
  const std::string mine = memfile([&](FILE* f) { printed = print_paths_mul_l4(f, m.get()); });
  EXPECT_EQ(printed, 4);
  EXPECT_EQ(mine, memfile([&](FILE* f) { print_paths_fso(f, w); }));
  EXPECT_EQ(m->refcount, 1);  // the test's wrapper only
  struct row {
    const char* text;
    uint32_t expected;
  };
  for (const row& r : {row{"a:x,b:y", 3}, row{"a:x", 4}, row{"b:z", 2}, row{"a:x,b:x,c:y", 6},
                       row{"a:y", MV_NONE}, row{"a:x,b:z", MV_NONE}}) {
    // The lookups take a writable string, so each gets its own copy. The check below requires the
    // direct lookup to leave its text as it was.
    std::string t1 = r.text, t2 = r.text;
    EXPECT_EQ(isin_mul_l4(t1.data(), m.get(), ':', ',', nullptr), r.expected) << r.text;
    EXPECT_EQ(isin_fso(t2.data(), w, ':', ',', nullptr), r.expected) << r.text;
    EXPECT_EQ(t1, r.text);
  }
  const std::string lines = "ab\na\nq\nabc\n";
  const auto apply = [&](bool generic) {
    return memfile([&](FILE* out) {
      FILE* in = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
      if (generic)
        apply_trans_to_file_fso(out, in, w, 0, '.', 1);
      else
        apply_mul_l4_to_lines(out, in, m.get(), 0, '.', 1);
      fclose(in);
    });
  };
  const std::string applied = apply(false);
  EXPECT_EQ(applied, apply(true));
  // Two empty outputs would agree as well, so this makes sure that something was found.
  EXPECT_NE(applied.find("OUT"), std::string::npos) << applied;
  free_fso_surface(&w);
}

TEST(MulL4Ops, SequentializeAgreesWithGenericAndRefusesAnotherKind) {
  // Two INT bands: the result is a MUL_L4.
  const auto build = [](uint32_t seed) {
    std::mt19937 rng(seed);
    mul_own m(new_mul_l4(4, 2));
    for (uint32_t band = 0; band < 2; ++band) m->alphs[band] = init_alph_o_from_type(ALPH_TAG_INT);
    for (uint32_t band = 0; band < 2; ++band) ++m->alphs[band]->refcount;
    // Makes 0 the epsilon label of the second band, whose random labels run from 0 to 8.
    // First-band labels are only 1 or 2.
    m->props->epsilon[1] = 0;
    for (int s = 0; s < 6; ++s) add_state_mul_l4(m.get());
    for (int k = 0; k < 10; ++k) {
      // Each transition leads to a higher state: from is 0 to 4 and to lies between from + 1 and
      // 5. The automaton therefore has no cycles, and state 5 has no way out.
      uint32_t from = rng() % 5, to = from + 1 + rng() % (5 - from);
      const uint32_t labels[] = {1 + static_cast<uint32_t>(rng() % 2),
                                 static_cast<uint32_t>(rng() % 9)};
      add_trans_mul_l4(m.get(), from, labels, to);
    }
    m->state[5]->type = 1;
    m->state[3]->type = 2;
    return m;
  };
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    mul_own a = build(seed), b = build(seed);
    mul_own r(sequ_mul_l4(a.get(), 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(a->refcount, 0);
    FSOBJECT* w = mul_l4_fso_wrap(b.get());
    FSOBJECT* g = sequ_fso_buff(w, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(dump(r.get()), dump(g)) << "seed " << seed;
    EXPECT_EQ(is_deterministic_mul_l4(r.get(), nullptr), 1);
    free_fso(g);
    free_fso_surface(&w);
  }
  // A CHAR input band and an INT output band give a TR_L143.
  mul_own c(new_mul_l4(4, 2));
  c->alphs[0] = new_alp_ascii_alph_o('0');
  c->alphs[1] = init_alph_o_from_type(ALPH_TAG_INT);
  for (uint32_t band = 0; band < 2; ++band) ++c->alphs[band]->refcount;
  add_state_mul_l4(c.get());
  add_state_mul_l4(c.get());
  const uint32_t labels[] = {'a', 3};
  add_trans_mul_l4(c.get(), 0, labels, 1);
  c->state[1]->type = 5;
  vizev_testing::recording_handler rec;
  // The result would be of another kind and cannot be returned as a MUL_L4, so the call reports an
  // error and gives null. The operand must still get its reference count back.
  EXPECT_EQ(sequ_mul_l4(c.get(), 0), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Error at line 737 in mul_l4.c\n"));
  EXPECT_EQ(c->refcount, 0);
}

}  // namespace
