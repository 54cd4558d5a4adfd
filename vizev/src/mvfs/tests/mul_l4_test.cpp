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
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"

namespace {

struct mul_deleter {
  void operator()(MUL_L4* m) const { destroy_mul_l4(m); }
};
using mul_own = std::unique_ptr<MUL_L4, mul_deleter>;
using fso_own = std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)>;

// Transitions of a state as (labels..., target) tuples in list order.
std::vector<std::vector<uint32_t>> trans_of(const MUL_L4* m, uint32_t s) {
  std::vector<std::vector<uint32_t>> out;
  for (const mul_l4_trans* t = m->state[s]->first; t; t = t->next)
    out.emplace_back(t->labels, t->labels + m->nb_bands + 1);
  return out;
}

std::string memfile(const std::function<void(FILE*)>& write) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write(f);
  fclose_file(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

// Through a temporary (regular) file, whose size the reader knows.
mul_own read_back(const std::string& bytes) {
  FILE* f = std::tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  mul_own m(read_mul_l4(f));
  fclose_file(f);
  return m;
}

std::string bytes_of(MUL_L4* m) {
  return memfile([&](FILE* f) { write_mul_l4(f, m); });
}

// A random automaton of b bands over labels 0..k-1 with rho lists.
mul_own random_mul(uint32_t seed, uint32_t b, uint32_t states, uint32_t k) {
  std::mt19937 rng(seed);
  mul_own m(new_mul_l4(4, b));
  for (uint32_t s = 0; s < states; ++s) add_state_mul_l4(m.get());
  std::vector<uint32_t> labels(b);
  for (uint32_t s = 0; s < states; ++s) {
    if (rng() % 3 == 0) m->state[s]->type = 1 + rng() % 7;
    for (uint32_t j = rng() % 6; j > 0; --j) {
      for (uint32_t& l : labels) l = rng() % k;
      add_trans_mul_l4(m.get(), s, labels.data(), rng() % states);
    }
  }
  FSOBJECT* w = mul_l4_fso_wrap(m.get());
  for (uint32_t s = 0; s < states; s += 3) w->addRho(w, s, s % b, rng() % 50);
  free_fso_surface(&w);
  return m;
}

TEST(MulL4, SortedInsertionAndDuplicates) {
  mul_own m(new_mul_l4(10, 1));
  add_state_mul_l4(m.get());
  const uint32_t two = 2, one = 1;
  mul_l4_trans* first = add_trans_mul_l4(m.get(), 0, &two, 5);
  add_trans_mul_l4(m.get(), 0, &one, 6);
  add_trans_mul_l4(m.get(), 0, &two, 7);
  EXPECT_EQ(trans_of(m.get(), 0),
            (std::vector<std::vector<uint32_t>>{{1, 6}, {2, 5}, {2, 7}}));
  EXPECT_EQ(add_trans_mul_l4(m.get(), 0, &two, 5), first);
  EXPECT_EQ(m->nb_transitions, 3u);
  uint32_t bad = 9;
  EXPECT_EQ(is_deterministic_mul_l4(m.get(), &bad), 0);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(is_sorted_mul_l4(m.get(), nullptr), 1);
}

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
  MUL_L4* m = new_mul_l4(4, 2);
  fso_own f(mul_l4_fso_wrap(m), free_fso);
  for (int i = 0; i < 3; ++i) f->addState(f.get());
  EXPECT_EQ(m->capacity, 4u);
  f->setStateType(f.get(), 2, 7);
  f->addRho(f.get(), 2, 1, 42);
  f->addRho(f.get(), 2, 1, 43);
  f->addRho(f.get(), 2, 1, 42);  // already there
  EXPECT_EQ(f->addState(f.get()), 4u);
  EXPECT_EQ(m->capacity, 8u);
  EXPECT_EQ(f->nb_states, 4u);
  EXPECT_EQ(f->stateType(f.get(), 2), 7u);
  std::vector<uint32_t> seen;
  uint32_t v = 0;
  for (uintptr_t c = f->firstRho(f.get(), &v, 2, 1); c != 0; c = f->nextRho(f.get(), &v, c))
    seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<uint32_t>{43, 42}));
  EXPECT_EQ(f->firstRho(f.get(), &v, 2, 0), 0u);
  // A zero capacity starts at 10.
  mul_own z(new_mul_l4(0, 1));
  EXPECT_EQ(add_state_mul_l4(z.get()), 1u);
  EXPECT_EQ(z->capacity, 10u);
  vizev_testing::recording_handler rec;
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
  fso_trans_buf* b = f->getTransX(f.get());
  ASSERT_NE(f->firstTransLetX(f.get(), b, 0, 5, 0), nullptr);
  EXPECT_EQ(f->labelX(f.get(), b, 1), 2u);
  ASSERT_NE(f->nextTransLetX(f.get(), b, 5, 0), nullptr);
  EXPECT_EQ(f->arrStateX(f.get(), b), 0u);
  EXPECT_EQ(f->nextTransLetX(f.get(), b, 5, 0), nullptr);
  ASSERT_NE(f->firstTransLetX(f.get(), b, 0, 7, 1), nullptr);
  // Relabel the first transition past the others, then sort again.
  f->firstTransX(f.get(), b, 0);
  f->chgLabelX(f.get(), b, 0, 9);
  EXPECT_EQ(is_sorted_mul_l4(m, nullptr), 0);
  f->sortTrans(f.get());
  EXPECT_EQ(trans_of(m, 0),
            (std::vector<std::vector<uint32_t>>{{5, 2, 1}, {5, 7, 0}, {9, 1, 1}}));
  f->deleteFirstTransX(f.get(), 0);
  EXPECT_EQ(f->nb_transitions, 2u);
  f->freeTransX(f.get(), b);
  f->clear(f.get());
  EXPECT_EQ(m->nb_states, 0u);
  EXPECT_EQ(m->capacity, 10u);
}

TEST(MulL4, BandsSwapAndSelect) {
  mul_own m = random_mul(7, 3, 12, 9);
  mul_own same(swb_mul_l4(m.get(), 0, 0));
  ASSERT_NE(same, nullptr);
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    EXPECT_EQ(trans_of(same.get(), s), trans_of(m.get(), s));
    EXPECT_EQ(same->state[s]->type, m->state[s]->type);
  }
  mul_own sw(swb_mul_l4(m.get(), 0, 2));
  const uint32_t pick[] = {2, 0};
  mul_own sel(select_bands_mul_l4(m.get(), 2, pick));
  ASSERT_NE(sw, nullptr);
  ASSERT_NE(sel, nullptr);
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    std::multiset<std::vector<uint32_t>> want_sw, got_sw, want_sel, got_sel;
    for (auto t : trans_of(m.get(), s)) {
      want_sw.insert({t[2], t[1], t[0], t[3]});
      want_sel.insert({t[2], t[0], t[3]});
    }
    for (auto t : trans_of(sw.get(), s)) got_sw.insert(t);
    for (auto t : trans_of(sel.get(), s)) got_sel.insert(t);
    EXPECT_EQ(got_sw, want_sw);
    EXPECT_EQ(std::set<std::vector<uint32_t>>(want_sel.begin(), want_sel.end()),
              std::set<std::vector<uint32_t>>(got_sel.begin(), got_sel.end()));
  }
  vizev_testing::recording_handler rec;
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
    mul_own m = random_mul(seed, 1 + seed % 3, 30, 20);
    std::string first = bytes_of(m.get());
    // Bands without an alphabet received an INT alphabet.
    for (uint32_t i = 0; i < m->nb_bands; ++i) EXPECT_EQ(m->alphs[i]->tag, ALPH_TAG_INT);
    mul_own back = read_back(first);
    ASSERT_NE(back, nullptr) << seed;
    EXPECT_EQ(back->nb_transitions, m->nb_transitions);
    for (uint32_t s = 0; s < m->nb_states; ++s) EXPECT_EQ(trans_of(back.get(), s), trans_of(m.get(), s));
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
    EXPECT_EQ(read_back(good.substr(0, n)), nullptr) << n;
  }
  // Wrong type.
  std::string wrong = good;
  wrong[4] = 1;
  rec.clear();
  EXPECT_EQ(read_back(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type\n"));
  // Counts the stream cannot hold: states (offset 16) and bands (offset 12).
  for (size_t at : {12u, 16u}) {
    std::string poked = good;
    poked[at + 3] = '\x7f';
    rec.clear();
    EXPECT_EQ(read_back(poked), nullptr) << at;
    EXPECT_TRUE(rec.saw(MV_ERROR)) << at;
  }
  // Every single byte changed: a defined result, and an accepted body walks
  // within its states.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string poked = good;
    poked[i] = static_cast<char>(poked[i] ^ 0x5a);
    mul_own p = read_back(poked);
    if (!p) continue;
    for (uint32_t s = 0; s < p->nb_states; ++s)
      for (const mul_l4_trans* t = p->state[s]->first; t; t = t->next)
        ASSERT_LT(t->labels[p->nb_bands], p->nb_states);
  }
}

TEST(MulL4, FsoReadWriteSlots) {
  mul_own m = random_mul(5, 3, 10, 6);
  fso_own f(mul_l4_fso_wrap(m.release()), free_fso);
  std::string bytes = memfile([&](FILE* fp) { f->write(f.get(), fp); });
  FILE* fp = fmemopen(bytes.data(), bytes.size(), "rb");
  EXPECT_EQ(read_u32(fp), MUL_L4_TAG);
  fso_own g(new_mul_l4_fso(), free_fso);
  ASSERT_EQ(g->read(g.get(), fp), 1);
  fclose_file(fp);
  EXPECT_EQ(g->nb_states, f->nb_states);
  EXPECT_EQ(g->nb_transitions, f->nb_transitions);
  EXPECT_EQ(g->spaceDim(g.get()), 3u);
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

}  // namespace
