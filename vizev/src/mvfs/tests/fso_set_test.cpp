/*
 * Builds sets of finite-state objects held in numbered, partly empty slots, and checks that each
 * member comes back out with the same words and types. A set keeps its members in one combined
 * object, where an arc from state 0 labelled with the slot index leads to each member. The tests
 * compare languages through language(), so state numbering does not matter. They also cover
 * reference counting, writing and reading back, damaged or truncated input, and the slot counts a
 * reader must refuse. A recording handler catches the engine's messages, so that both silence and
 * refusals can be checked.
 */
#include "mvfs/fso_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using lang = std::map<std::vector<uint32_t>, uint32_t>;

using fso_test::memfile;

// Every accepted (band-0 labels, type) of an acyclic one-band object, walked
// through its slots with an explicit stack.
lang language(FSOBJECT* f) {
  // Keyed by the labels, so if two paths spell the same word, the one visited last decides the
  // type.
  lang out;
  fso_trans_buf* buf = f->getTransX(f);
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> stack{{0, {}}};
  while (!stack.empty()) {
    auto [s, labels] = stack.back();
    stack.pop_back();
    if (f->stateType(f, s) != 0) out[labels] = f->stateType(f, s);
    for (fso_trans_buf* x = f->firstTransX(f, buf, s); x; x = f->nextTransX(f, x)) {
      // Room for four bands, of which the first is used.
      uint32_t l[4];
      f->labelsX(f, l, x);
      auto next = labels;
      next.push_back(l[0]);
      // Successors are pushed, not visited at once, so the loop over s is done with buf before
      // another state uses it.
      stack.push_back({f->arrStateX(f, x), next});
    }
  }
  f->freeTransX(f, buf);
  return out;
}

FSOBJECT* words(std::initializer_list<const char*> list, uint32_t type) {
  AT_L13* a = init_at_l13(10);
  // The start state must exist before paths can be added from state 0.
  add_state_atl13(a);
  for (const char* w : list) add_path_tree_atl13(a, 0, w, type);
  return at_l13_fso_wrap(a);
}

// In the second object the word x is a prefix of xy, so a state with outgoing arcs is final too.
// Tests release the set before these are freed.
struct members {
  FSOBJECT* a = words({"ab", "c"}, 5);
  FSOBJECT* b = words({"x", "xy"}, 7);
  ~members() {
    free_fso(a);
    free_fso(b);
  }
};

TEST(FsoSet, ExtractsExactlyItsMembers) {
  vizev_testing::recording_handler rec;
  members m;
  FSOBJECT* slots[] = {nullptr, m.a, nullptr, m.b};
  fso_set* set = new_fso_set(4, slots);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->nb_members, 2u);
  EXPECT_EQ(set->nb_slots, 4u);
  // Counts are indexed by slot, not by position among the members.
  EXPECT_EQ(set->state_counts[1], m.a->nb_states);
  EXPECT_EQ(set->state_counts[3], m.b->nb_states);
  // The links from state 0 carry the slot indexes.
  std::vector<uint32_t> links;
  for (const atl13_trans* t = static_cast<AT_L13*>(set->combined->underlying)->state[0]->first; t;
       t = t->next)
    links.push_back(label_atl13_trans(t));
  EXPECT_EQ(links, (std::vector<uint32_t>{1, 3}));

  for (uint32_t i : {1u, 3u}) {
    FSOBJECT* r = new_at_l13_fso_with_capacity(4);
    EXPECT_EQ(get_fso_set(r, set, i), 1);
    EXPECT_EQ(language(r), language(i == 1 ? m.a : m.b));
    // Equal state counts show that neither the shared start nor a state of the other member was
    // copied along.
    EXPECT_EQ(r->nb_states, (i == 1 ? m.a : m.b)->nb_states);
    free_fso(r);
  }
  // An empty slot (or one beyond the set) leaves the result untouched.
  FSOBJECT* r = new_at_l13_fso_with_capacity(4);
  // With one state in it, a result that was wrongly emptied or filled would show in nb_states.
  r->addState(r);
  // 0 and 2 are empty slots; 4 is the first index past the end of a four-slot set.
  for (uint32_t i : {0u, 2u, 4u, 1000u}) EXPECT_EQ(get_fso_set(r, set, i), 0);
  EXPECT_EQ(r->nb_states, 1u);
  free_fso(r);
  // Asking for an empty slot is an ordinary answer of 0, not an error, so no message is expected.
  EXPECT_EQ(rec.count(), 0u) << rec.last().message;
  release_fso_set(set, 0);
}

TEST(FsoSet, ReleaseCountsReferences) {
  members m;
  FSOBJECT* slots[] = {m.a};
  fso_set* set = new_fso_set(1, slots);
  ASSERT_NE(set, nullptr);
  // Stands for two references held under one owner tag. The count is read while the set still
  // exists; the last release frees it, so nothing may look at it afterwards.
  set->refcount = 2;
  set->owner = 7;
  release_fso_set(set, 3);  // another owner: nothing
  EXPECT_EQ(set->refcount, 2);
  release_fso_set(set, 7);
  EXPECT_EQ(set->refcount, 1);
  release_fso_set(set, 3);  // below 2: freed whatever the owner
}

TEST(FsoSet, RoundTripAndDamagedFiles) {
  vizev_testing::recording_handler rec;
  members m;
  FSOBJECT* slots[] = {nullptr, m.a, nullptr, m.b};
  fso_set* set = new_fso_set(4, slots);
  ASSERT_NE(set, nullptr);
  const std::string bytes = memfile([&](FILE* out) { write_fso_set(out, set); });
  // The file starts with the type, version 1, two members and four slots, as words in the
  // machine's byte order.
  const uint32_t head[] = {FSO_SET_TYPE, 1, 2, 4};
  EXPECT_EQ(memcmp(bytes.data(), head, sizeof head), 0);
  FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  fso_set* back = read_fso_set(in);
  fclose_file(in);
  ASSERT_NE(back, nullptr);
  // Writing the set that was read must give the same bytes again, which covers everything the
  // format stores.
  EXPECT_TRUE(memfile([&](FILE* out) { write_fso_set(out, back); }) == bytes);
  FSOBJECT* r = new_at_l13_fso_with_capacity(4);
  EXPECT_EQ(get_fso_set(r, back, 3), 1);
  EXPECT_EQ(language(r), language(m.b));
  free_fso(r);
  release_fso_set(back, 0);
  EXPECT_EQ(rec.count(), 0u) << rec.last().message;

  // Truncations are refused; poked words give a refusal or a set whose
  // extraction stays in bounds.
  for (size_t n = 1; n < bytes.size(); ++n) {
    std::string cut = bytes.substr(0, n);
    in = fmemopen(cut.data(), cut.size(), "rb");
    fso_set* s = read_fso_set(in);
    fclose_file(in);
    EXPECT_EQ(s, nullptr) << n;
    if (s) release_fso_set(s, 0);
  }
  // Pokes in the set's own words and the combined object's kind tag (the
  // combined object's reader has its own tests).
  const size_t own_words = 4 + 4 + 1;
  for (size_t off = 0; off < 4 * own_words; off += 4)
    for (uint32_t v : {0u, 1u, 3u, 5u, 24u, 100u, 0xFFFFFFFFu}) {
      // Some pokes write the value already there, such as 1 over the version, so a set that loads
      // is as valid an outcome as a refusal.
      std::string bad = bytes;
      memcpy(bad.data() + off, &v, 4);
      in = fmemopen(bad.data(), bad.size(), "rb");
      fso_set* s = read_fso_set(in);
      fclose_file(in);
      if (s == nullptr) continue;
      // Goes past the four real slots, since a poked count can change how many the set claims. The
      // answers do not matter, just that each call stays in bounds.
      for (uint32_t i = 0; i < 6; ++i) {
        FSOBJECT* x = new_at_l13_fso_with_capacity(4);
        get_fso_set(x, s, i);
        free_fso(x);
      }
      release_fso_set(s, 0);
    }
  // The damaged reads left messages of their own; without this the check below could be met by one
  // of them.
  rec.clear();
  std::string bad = bytes;
  uint32_t two = 2;
  memcpy(bad.data() + 4, &two, 4);
  in = fmemopen(bad.data(), bad.size(), "rb");
  EXPECT_EQ(read_fso_set(in), nullptr);
  fclose_file(in);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version"));
  release_fso_set(set, 0);
}

TEST(FsoSet, Refusals) {
  vizev_testing::recording_handler rec;
  FSOBJECT* none[] = {nullptr, nullptr};
  EXPECT_EQ(new_fso_set(2, none), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "An fso_set needs at least one member\n"));
  // A byte band cannot carry slot index 256.
  rec.clear();
  members m;
  std::vector<FSOBJECT*> many(257, nullptr);
  many[0] = m.a;
  // A byte label ends at 255, so 257 slots with a member in the last need one value too many.
  many[256] = m.b;
  EXPECT_EQ(new_fso_set(257, many.data()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

// Members over an INT band (AT_L44), once the finite-state core creates that
// kind for INT bands.
TEST(FsoSet, AtL44Members) {
  vizev_testing::recording_handler rec;
  alph_o* alph = init_alph_o_from_type(ALPH_TAG_INT);
  // The test's own reference, given back by release_alph_o on both ways out, after the objects
  // using the alphabet are freed.
  ++alph->refcount;
  FSOBJECT* probe = new_fso_of_alphabets(1, &alph, 1);
  if (probe == nullptr) {
    release_alph_o(alph, 0);
    GTEST_SKIP() << "no AT_L44 for INT bands in new_fso_of_alphabets yet";
  }
  free_fso(probe);
  FSOBJECT* a = new_at_l44_fso_with_capacity(4, alph);
  FSOBJECT* b = new_at_l44_fso_with_capacity(4, alph);
  // Both labels of p are too large for a byte, and 70000 for 16 bits as well. MV_END closes each
  // path.
  const uint32_t p[] = {1000, 70000, MV_END}, q[] = {5, MV_END};
  AT_L44* x = static_cast<AT_L44*>(a->underlying);
  AT_L44* y = static_cast<AT_L44*>(b->underlying);
  add_state_at_l44(x);
  add_state_at_l44(y);
  add_path_tree_at_l44(x, 0, p, 5);
  add_path_tree_at_l44(y, 0, q, 6);
  // The calls above work on the inner AT_L44 and do not see the wrapper, so its state count has to
  // be copied by hand.
  a->nb_states = x->nb_states;
  b->nb_states = y->nb_states;
  FSOBJECT* slots[] = {b, nullptr, a};
  fso_set* set = new_fso_set(3, slots);
  ASSERT_NE(set, nullptr);
  FSOBJECT* r = new_at_l44_fso_with_capacity(2, nullptr);
  EXPECT_EQ(get_fso_set(r, set, 2), 1);
  EXPECT_EQ(language(r), language(a));
  free_fso(r);
  release_fso_set(set, 0);
  free_fso(a);
  free_fso(b);
  release_alph_o(alph, 0);
}

}  // namespace

namespace {
// Largest size in bytes asked of either hook since the test last set it to zero.
uint64_t largest_request = 0;
void* note_alloc(uint64_t n) {
  // Noted before the allocation, so that a huge request counts even if malloc refuses it.
  if (n > largest_request) largest_request = n;
  return std::malloc(n);
}
void* note_realloc(void* p, uint64_t n) {
  if (n > largest_request) largest_request = n;
  return std::realloc(p, n);
}
}  // namespace

// A few bytes read from a stream of unknown size (fmemopen) announcing a huge
// slot count: refused at once, without a large allocation or a long loop of
// failing reads.
TEST(FsoSet, TinyStreamWithHugeCountCostsLittle) {
  vizev_testing::recording_handler rec;
  // The last value is the slot count. Even 4 bytes for each of 100000000 slots would take
  // 400000000 bytes, far over the limit of 64 MiB checked below.
  std::vector<uint32_t> words = {0, FSO_SET_VERSION, 0, 100000000u};
  words.resize(31, 7);  // 124 bytes in all
  largest_request = 0;
  set_mem_functions(note_alloc, note_realloc, nullptr);
  FILE* in = fmemopen(words.data(), words.size() * 4, "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(read_fso_set(in), nullptr);
  fclose_file(in);
  reset_mem_functions();
  EXPECT_LT(largest_request, uint64_t{64} << 20);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}
