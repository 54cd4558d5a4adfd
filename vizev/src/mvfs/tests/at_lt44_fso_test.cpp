// AT_LT44 through the finite-state object: the slots against the record's
// own arrays, the refusal of transitions for a state that is not the one
// opened last, the object container, and memory images (moved, mapped from
// a file, corrupted).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_lt44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using lt_own = std::unique_ptr<AT_LT44, release_as_owner_fn<free_at_lt44_builder>>;
using lt44_fso_own = std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)>;
using seq = std::vector<uint32_t>;

// The deleter is a plain function pointer, so a null object can be held too, and free_fso is not
// called for it.
lt44_fso_own own(FSOBJECT* f) { return lt44_fso_own(f, free_fso); }
// The test's own reference on an automaton, so that releasing the objects
// wrapped over it leaves it alive.
lt_own hold(AT_LT44* a) {
  // A new automaton starts at count 0, so it stands at 1 here and at 2 once an object is wrapped
  // over it; SlotsAnswerAsTheRecord checks that number and the drop back to 1.
  ++a->refcount;
  return lt_own(a);
}

// A random automaton built with the record's builder: n states, each with
// up to 4 transitions over labels 0..3, arrivals anywhere, random types.
AT_LT44* random_automaton(std::mt19937& rng, uint32_t max_states = 7) {
  AT_LT44* a = new_at_lt44_builder(2, 4);
  // The number of states is drawn first because arrivals may name states that are opened later.
  uint32_t n = 1 + rng() % max_states;
  for (uint32_t s = 0; s < n; ++s) {
    next_state_at_lt44_builder(a);
    // Labels and arrivals are drawn independently, so loops, repeated pairs and several arrivals
    // for one label all occur.
    for (uint32_t k = rng() % 5; k > 0; --k) at_lt44_builder_add_trans(a, rng() % 4, rng() % n);
    // The type is written after the state has been opened. About one state in three becomes final,
    // with type 1, 2 or 3.
    a->types[s] = rng() % 3 == 0 ? 1 + rng() % 3 : 0;
  }
  return a;
}

// A random automaton of the single-final convention: acyclic, arrivals
// above their source, the last state final (type 5) without transitions.
AT_LT44* random_single_final(std::mt19937& rng) {
  AT_LT44* a = new_at_lt44_builder(2, 4);
  uint32_t n = 2 + rng() % 5;
  for (uint32_t s = 0; s < n; ++s) {
    next_state_at_lt44_builder(a);
    // The last state stops here, which keeps it without transitions and also avoids a modulo by
    // zero below, where n - 1 - s would be 0. With n = 5 and s = 2, arrivals are 3 + rng() % 2, so
    // 3 or 4.
    if (s + 1 == n) break;
    for (uint32_t k = 1 + rng() % 3; k > 0; --k)
      at_lt44_builder_add_trans(a, rng() % 3, s + 1 + rng() % (n - 1 - s));
  }
  a->types[n - 1] = AT_LT44_FINAL_TYPE;
  return a;
}

// The (label, arrival) pairs of state s as the record stores them.
std::vector<std::pair<uint32_t, uint32_t>> record_list(const AT_LT44* a, uint32_t s) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // state[s] is the index of the first pair in pairs, and the list runs until AT_LT44_END stands
  // where a label would be. For the words x, 1, y, 1, END the result is (x, 1), (y, 1); an empty
  // list starts directly with the marker.
  for (uint32_t i = a->state[s]; a->pairs[i] != AT_LT44_END; i += 2)
    out.emplace_back(a->pairs[i], a->pairs[i + 1]);
  return out;
}

// The same through the extended slots.
std::vector<std::pair<uint32_t, uint32_t>> slot_list(FSOBJECT* f, uint32_t s) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  fso_trans_buf* b = f->getTransX(f);
  // The handle returned by each step is passed to the next one, and b stays the buffer to release
  // at the end.
  for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
    uint32_t l[1];
    // l has no value until labelsX fills it. EXPECT_EQ takes its arguments by reference, so l[0]
    // is read after the call.
    EXPECT_EQ(f->labelsX(f, l, t), l[0]);
    EXPECT_EQ(f->labelX(f, t, 0), l[0]);
    out.emplace_back(l[0], f->arrStateX(f, t));
  }
  f->freeTransX(f, b);
  return out;
}

// Every slot that reads the automaton answers as the record's arrays.
void expect_slots_match(FSOBJECT* f, const AT_LT44* a) {
  // The sizes are asserted first because the loop below indexes the record's arrays with state
  // numbers. The lists are then read in three ways, through extended handles, legacy handles and
  // walks by label, and each has to give the pairs in the record's order.
  ASSERT_EQ(f->nb_states, a->nb_states);
  ASSERT_EQ(f->nb_transitions, a->nb_transitions);
  EXPECT_EQ(f->spaceDim(f), 1u);
  EXPECT_EQ(f->denseStates(f), 1u);
  EXPECT_EQ(f->sizeTransX(f), 8u);
  // One buffer serves the walks by label for all states; every firstTransLetX call starts it anew.
  fso_trans_buf* b = f->getTransX(f);
  for (uint32_t s = 0; s < a->nb_states; ++s) {
    auto want = record_list(a, s);
    EXPECT_EQ(f->stateType(f, s), a->types[s]);
    EXPECT_EQ(slot_list(f, s), want) << s;
    // The legacy handles walk the same list.
    std::vector<std::pair<uint32_t, uint32_t>> legacy;
    // Handle 0 means no transition, so it ends the walk and also stands for an empty list.
    for (fso_handle h = f->firstTrans(f, s); h != 0; h = f->nextTrans(f, h)) {
      uint32_t l[1];
      EXPECT_EQ(f->labels(f, l, h), f->label(f, h, 0));
      legacy.emplace_back(l[0], f->arrState(f, h));
    }
    EXPECT_EQ(legacy, want) << s;
    // Walks by label give the record's pairs with that label, in order.
    for (uint32_t l = 0; l < 5; ++l) {
      std::vector<uint32_t> by_label, got;
      for (auto [x, to] : want)
        if (x == l) by_label.push_back(to);
      for (fso_trans_buf* t = f->firstTransLetX(f, b, s, l, 0); t != nullptr;
           t = f->nextTransLetX(f, t, l, 0)) {
        EXPECT_EQ(f->labelX(f, t, 0), l);
        got.push_back(f->arrStateX(f, t));
      }
      EXPECT_EQ(got, by_label) << s << " " << l;
    }
  }
  f->freeTransX(f, b);
  // This counts by walking the object, so it would expose a stored count that disagrees with the
  // lists.
  EXPECT_EQ(count_transitions_fso(f), a->nb_transitions);
}

// The final types reached by a word, simulated on the record's arrays.
std::set<uint32_t> record_run(const AT_LT44* a, const seq& w) {
  // Keeps the set of states reachable after each label, since a label may lead to several states.
  // With 0 -> 1 and 0 -> 2 both on label 1, the word {1} gives {1, 2}. A missing label empties the
  // set for good, and the empty word yields the type of state 0.
  std::set<uint32_t> cur{0}, types;
  for (uint32_t l : w) {
    std::set<uint32_t> next;
    for (uint32_t s : cur)
      for (auto [x, to] : record_list(a, s))
        if (x == l) next.insert(to);
    cur = next;
  }
  // Type 0 means not final and is left out, so a rejected word gives an empty set.
  for (uint32_t s : cur)
    if (a->types[s] != 0) types.insert(a->types[s]);
  return types;
}

// Every path from state 0 to a final state, through the slots (acyclic).
std::multiset<seq> slot_paths(FSOBJECT* f) {
  // A multiset is used because two different routes with the same labels count as two paths, which
  // matters when unions are compared.
  std::multiset<seq> out;
  std::vector<fso_trans_buf*> bufs;
  std::function<void(uint32_t, seq&)> go = [&](uint32_t s, seq& cur) {
    // The path so far is recorded before going further, so a final state with outgoing transitions
    // contributes its own path too.
    if (f->stateType(f, s) != 0) out.insert(cur);
    // Each recursion level takes its own buffer, because the walk of the caller has to continue
    // from its place after the deeper call returns.
    fso_trans_buf* b = f->getTransX(f);
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      cur.push_back(f->labelX(f, t, 0));
      go(f->arrStateX(f, t), cur);
      cur.pop_back();
    }
    f->freeTransX(f, b);
  };
  seq cur;
  // Without states there is no state 0 to start from, and the result stays empty.
  if (f->nb_states > 0) go(0, cur);
  return out;
}

// Takes the size from the current position, so it has to be called with the file positioned at the
// end of what was written. Reading leaves the position at the end again, and callers rewind before
// they parse.
std::string file_bytes(FILE* f) {
  fflush(f);
  std::string out(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  // The string is cut to the bytes really read, so a short read gives a shorter string and no zero
  // padding.
  out.resize(fread(out.data(), 1, out.size(), f));
  return out;
}

using fso_test::arena;

// A temporary directory removed with its files.
struct temp_dir {
  // Gives a path inside the directory and remembers it; the file itself is created by whoever
  // writes to that path.
  std::string file(const char* name) {
    files.push_back(path + "/" + name);
    return files.back();
  }
  vizev_testing::temp_dir dir{"atlt44"};
  // path is initialised from dir, so it has to stay declared after it: members are initialised in
  // declaration order.
  std::string path = dir.dir();
  std::vector<std::string> files;
};

TEST(AtLt44Fso, SlotsAnswerAsTheRecord) {
  uint32_t seed = fso_testkit::base_seed();
  std::mt19937 rng(seed);
  std::vector<std::vector<uint32_t>> letters{{0}, {1}, {2}, {3}};
  auto words = fso_testkit::all_words(letters, 3);
  for (int round = 0; round < 60; ++round) {
    // Failures inside the round print the seed and round number, which is what is needed to repeat
    // them.
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    lt_own a = hold(random_automaton(rng));
    lt44_fso_own f = own(at_lt44_fso_wrap(a.get()));
    // One reference belongs to the test and one to the object.
    EXPECT_EQ(a->refcount, 2);
    expect_slots_match(f.get(), a.get());
    EXPECT_EQ(assert_struct_fsobject(f.get()), 1);
    for (const auto& w : words) {
      seq flat;
      // Each step of a word is a vector of labels; this automaton has one label per transition, so
      // the first entry is the whole step.
      for (const auto& step : w) flat.push_back(step[0]);
      ASSERT_EQ(fso_testkit::run(f.get(), w), record_run(a.get(), flat)) << fso_testkit::show(w);
    }
    // The change slots write into the record.
    if (a->nb_transitions > 0) {
      // The search ends because at least one transition exists, and it leaves b on the first pair
      // of state s, the pair that the change slots then write.
      fso_trans_buf* b = f->getTransX(f.get());
      uint32_t s = 0;
      while (f->firstTransX(f.get(), b, s) == nullptr) ++s;
      f->chgLabelX(f.get(), b, 0, 9);
      f->chgArrStateX(f.get(), b, 0);
      // Label 9 lies outside the 0 to 3 used by the builder, so the pair (9, 0) cannot have been
      // there before.
      EXPECT_EQ(record_list(a.get(), s)[0], std::make_pair(9u, 0u));
      f->freeTransX(f.get(), b);
    }
    f->setStateType(f.get(), 0, 7);
    EXPECT_EQ(a->types[0], 7u);
    // Releasing the object drops its reference alone; the record stays alive through the one that
    // hold took.
    f.reset();
    EXPECT_EQ(a->refcount, 1);
  }
}

TEST(AtLt44Fso, NextTransXAtTheLastPairKeepsTheHandle) {
  lt_own a = hold(new_at_lt44_builder(MV_NONE, MV_NONE));
  next_state_at_lt44_builder(a.get());
  // Arrival 1 is named before state 1 is opened, which the builder accepts.
  at_lt44_builder_add_trans(a.get(), 'x', 1);
  at_lt44_builder_add_trans(a.get(), 'y', 1);
  next_state_at_lt44_builder(a.get());
  lt44_fso_own f = own(at_lt44_fso_wrap(a.get()));
  fso_trans_buf* b = f->getTransX(f.get());
  ASSERT_EQ(f->firstTransX(f.get(), b, 0), b);
  ASSERT_EQ(f->nextTransX(f.get(), b), b);
  EXPECT_EQ(f->labelX(f.get(), b, 0), uint32_t{'y'});
  // The null result does not move the handle, so the checks below can still read the last pair
  // through b.
  EXPECT_EQ(f->nextTransX(f.get(), b), nullptr);
  EXPECT_EQ(f->labelX(f.get(), b, 0), uint32_t{'y'});  // still on the last pair
  EXPECT_EQ(f->arrStateX(f.get(), b), 1u);
  EXPECT_EQ(f->firstTransX(f.get(), b, 1), nullptr);  // empty list
  EXPECT_EQ(f->firstTransX(f.get(), b, 2), nullptr);  // no such state
  EXPECT_EQ(f->firstTrans(f.get(), 1), fso_handle{0});
  f->freeTransX(f.get(), b);
}

TEST(AtLt44Fso, AddTransGoesToItsStateOrIsRefused) {
  vizev_testing::recording_handler rec;
  lt44_fso_own f = own(new_at_lt44_fso());
  // The automaton is attached by hand, so the reference that the object gives back when freed has
  // to be added by hand as well.
  f->underlying = new_at_lt44_builder(MV_NONE, MV_NONE);
  ++static_cast<AT_LT44*>(f->underlying)->refcount;
  const uint32_t x[1] = {'x'}, end[1] = {AT_LT44_END};
  EXPECT_EQ(f->addTrans(f.get(), 0, x, 0), 0u);  // no state open yet
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "AT_LT44: no state is open; the transition from state 0 is refused\n"));
  // addState returns the new number of states, not the index of the new one: the first call gives
  // 1 and opens state 0.
  for (uint32_t i = 1; i <= 6; ++i) EXPECT_EQ(f->addState(f.get()), i);
  EXPECT_EQ(f->nb_states, 6u);
  rec.clear();
  // State 5 is current: state 3 is refused and nothing is attached anywhere.
  EXPECT_EQ(f->addTrans(f.get(), 3, x, 4), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "AT_LT44: transitions can only be added to the state opened last (5); the "
                      "transition from state 3 is refused\n"));
  EXPECT_EQ(f->nb_transitions, 0u);
  EXPECT_EQ(f->firstTrans(f.get(), 5), fso_handle{0});
  // Stored as a label, this value would end the list early, since walks stop at the first
  // AT_LT44_END in label position.
  EXPECT_EQ(f->addTrans(f.get(), 5, end, 4), 0u);  // the end marker is no label
  // One message for state 3 and one for the end marker.
  EXPECT_EQ(rec.count(), 2u);
  rec.clear();
  // The same call that was refused for state 3 succeeds for state 5, the state opened last,
  // without a message.
  EXPECT_EQ(f->addTrans(f.get(), 5, x, 4), 1u);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(f->nb_transitions, 1u);
  auto* a = static_cast<AT_LT44*>(f->underlying);
  EXPECT_EQ(record_list(a, 5), (std::vector<std::pair<uint32_t, uint32_t>>{{'x', 4}}));
  EXPECT_EQ(assert_struct_at_lt44(a), 1);
  // A state-by-state build through the slots equals the builder's.
  std::mt19937 rng(fso_testkit::base_seed() + 1);
  for (int round = 0; round < 20; ++round) {
    lt_own want(random_automaton(rng));
    lt44_fso_own g = own(new_at_lt44_fso());
    // g serves as the pattern from which a fresh empty object is made; the build goes into that
    // new object.
    FSOBJECT* made = g->init_new_fso(g.get());
    ASSERT_NE(made, nullptr);
    lt44_fso_own h = own(made);
    // Each state gets its type and all its transitions before the next addState, because
    // transitions are refused for a state that is no longer the last.
    for (uint32_t s = 0; s < want->nb_states; ++s) {
      h->addState(h.get());
      h->setStateType(h.get(), s, want->types[s]);
      for (auto [l, to] : record_list(want.get(), s))
        ASSERT_EQ(h->addTrans(h.get(), s, &l, to), 1u);
    }
    expect_slots_match(h.get(), want.get());
  }
}

TEST(AtLt44Fso, ContainerRoundTrip) {
  std::mt19937 rng(fso_testkit::base_seed() + 2);
  temp_dir dir;
  ASSERT_FALSE(dir.path.empty());
  for (int round = 0; round < 10; ++round) {
    lt_own a = hold(random_automaton(rng));
    // Even rounds carry a CHAR alphabet and odd rounds none. After reading, an automaton written
    // without one answers with an INT alphabet, as the tag check below shows.
    if (round % 2 == 0) a->alph = new_alp_ascii_alph_o('#');
    lt44_fso_own f = own(at_lt44_fso_wrap(a.get()));
    FILE* t = tmpfile();
    ASSERT_EQ(write_fso(t, f.get()), 1);
    std::string bytes = file_bytes(t);
    // The file opens with five 32-bit words: 106, the container tag and the automaton tag for the
    // object, then 106 and the automaton tag again for the record. They are copied out since the
    // string's bytes need not be aligned for uint32_t.
    uint32_t head[5];
    std::memcpy(head, bytes.data(), sizeof head);
    EXPECT_EQ(head[0], 106u);
    EXPECT_EQ(head[1], FSO_CONTAINER_TAG);
    EXPECT_EQ(head[2], AT_LT44_TAG);
    EXPECT_EQ(head[3], 106u);
    EXPECT_EQ(head[4], AT_LT44_TAG);
    rewind(t);
    // The reader expects the first two words to be consumed already; the first comes back through
    // the pointer and the second as the result.
    uint32_t first = 0;
    ASSERT_EQ(read_two_u32(t, &first), FSO_CONTAINER_TAG);
    lt44_fso_own g = own(read_fsobject(t));
    fclose(t);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, AT_LT44_TAG);
    auto* back = static_cast<AT_LT44*>(g->underlying);
    // The object that was read is the sole holder of its automaton, with no test reference on it.
    EXPECT_EQ(back->refcount, 1);
    expect_slots_match(g.get(), a.get());
    ASSERT_NE(g->getAlph(g.get(), 0), nullptr);
    EXPECT_EQ(g->getAlph(g.get(), 0)->tag, round % 2 == 0 ? ALPH_TAG_CHAR : ALPH_TAG_INT);
    // The same through a saved file.
    std::string path = dir.file(("c" + std::to_string(round)).c_str());
    ASSERT_EQ(save_fso(path.c_str(), f.get()), 1);
    lt44_fso_own h = own(load_fsobject(path.c_str()));
    ASSERT_NE(h, nullptr);
    expect_slots_match(h.get(), a.get());
  }
}

// ---- images ----

// An automaton with a CHAR alphabet, through its object.
struct imaged {
  // f is declared after a, so it is destroyed first and gives back its reference while the
  // automaton is still held.
  explicit imaged(uint32_t seed) : f(nullptr, free_fso) {
    std::mt19937 rng(seed);
    a = hold(random_automaton(rng, 40));
    a->alph = new_alp_ascii_alph_o('%');
    f.reset(at_lt44_fso_wrap(a.get()));
    // The size is taken once the alphabet is in place, because the image contains the alphabet
    // too.
    size = f->serializedSize(f.get());
  }
  lt_own a;
  lt44_fso_own f;
  uint64_t size;
};

// lo is the start of the image, used to check that the type table lies inside it. A null lo skips
// that check, for a mapped file whose address the caller does not know.
void expect_relocated(FSOBJECT* g, const imaged& d, const char* lo, uint64_t size) {
  ASSERT_NE(g, nullptr);
  auto* ra = static_cast<AT_LT44*>(g->underlying);
  EXPECT_EQ(ra->owner, -1);
  if (lo != nullptr) {
    EXPECT_GE(reinterpret_cast<const char*>(ra->types), lo);
    EXPECT_LT(reinterpret_cast<const char*>(ra->types), lo + size);
  }
  ASSERT_NE(ra->alph, nullptr);
  EXPECT_EQ(ra->alph->tag, ALPH_TAG_CHAR);
  EXPECT_EQ(ra->alph->getEpsilon(ra->alph), uint32_t{'%'});
  expect_slots_match(g, d.a.get());
}

TEST(AtLt44Fso, ImageMovesUpAndDownAndMapsFromAFile) {
  vizev_testing::recording_handler rec;
  imaged d(fso_testkit::base_seed() + 3);
  ASSERT_GT(d.size, FSO_IMAGE_RECORD);
  EXPECT_EQ(d.size % 8, 0u);
  // The image is the object record, rounded up to a multiple of 8, followed by the automaton with
  // its arrays and alphabet.
  EXPECT_EQ(d.size, align8(FSO_IMAGE_RECORD) + serialized_size_at_lt44(d.a.get()));
  arena ar(d.size);
  // Building at offset 4096 leaves room on both sides: the shifts 4096, 0 and -4096 put the image
  // at offsets 8192, 4096 and 0.
  char* built = ar.at(4096);
  ASSERT_EQ(d.f->serialize(d.f.get(), built), d.size);
  uint32_t tag;
  std::memcpy(&tag, built + FSO_IMAGE_TAG_AT, 4);
  EXPECT_EQ(tag, AT_LT44_TAG);
  for (long shift : {4096L, 0L, -4096L}) {
    std::vector<char> copy(built, built + d.size);
    char* moved = ar.at(static_cast<size_t>(4096 + shift));
    if (shift != 0) std::memcpy(moved, copy.data(), d.size);
    image_reloc r = make_image_reloc(moved, d.size, reinterpret_cast<uintptr_t>(built));
    // delta holds the distance without its sign, so 4096 and -4096 both give 4096.
    EXPECT_EQ(r.delta, static_cast<uint64_t>(shift < 0 ? -shift : shift));
    {
      // The inner block releases g before the buffer it points into is written again.
      lt44_fso_own g = own(offset_pointers_fsobject(moved, &r));
      expect_relocated(g.get(), d, moved, d.size);
      // The mapping is read-only: changes are refused and nothing moves.
      rec.clear();
      g->setStateType(g.get(), 0, 99);
      EXPECT_TRUE(rec.saw(MV_ERROR, "AT_LT44 mapped from an image is read-only\n"));
      const uint32_t l[1] = {1};
      // The last state is named on purpose: transitions are normally allowed there, so the refusal
      // comes from the image being read-only.
      EXPECT_EQ(g->addTrans(g.get(), g->nb_states - 1, l, 0), 0u);
      // A refused addState returns the unchanged number of states.
      EXPECT_EQ(g->addState(g.get()), g->nb_states);
      EXPECT_EQ(g->stateType(g.get(), 0), d.a->types[0]);
      rec.clear();
    }
    // When the image is longer than 4096 bytes, the moved copy overlaps the built one, so it is
    // written back for the next shift and for the file saved below.
    if (shift != 0) std::memcpy(built, copy.data(), d.size);
  }
  temp_dir dir;
  std::string path = dir.file("image");
  ASSERT_TRUE(save_image_buffer(path.c_str(), built, d.size));
  FSOBJECT* g = get_mmap_fsobject(path.c_str());
  expect_relocated(g, d, nullptr, 0);
  free_fso(g);
  // The recorder was cleared after the deliberate refusals, so this shows that saving, mapping and
  // freeing reported nothing.
  EXPECT_EQ(rec.count(), 0u);
  // An automaton without alphabet, and an empty one, image too.
  for (int states : {3, 0}) {
    // With 0 states there is no type to set and the image holds empty arrays; it still has to
    // relocate and match.
    lt_own e = hold(new_at_lt44_builder(4, 4));
    for (int s = 0; s < states; ++s) next_state_at_lt44_builder(e.get());
    if (states > 0) e->types[states - 1] = 5;
    lt44_fso_own ef = own(at_lt44_fso_wrap(e.get()));
    uint64_t n = ef->serializedSize(ef.get());
    arena ea(n);
    ASSERT_EQ(ef->serialize(ef.get(), ea.at(0)), n);
    // The image is relocated where it was built, so base and address are equal.
    image_reloc er = make_image_reloc(ea.at(0), n, reinterpret_cast<uintptr_t>(ea.at(0)));
    lt44_fso_own eg = own(offset_pointers_fsobject(ea.at(0), &er));
    ASSERT_NE(eg, nullptr) << states;
    // A missing alphabet stays missing in an image, unlike in the container, where reading
    // supplies one.
    EXPECT_EQ(eg->getAlph(eg.get(), 0), nullptr);
    expect_slots_match(eg.get(), e.get());
  }
  EXPECT_EQ(rec.count(), 0u);
}

TEST(AtLt44Fso, CorruptImagesAreRefused) {
  vizev_testing::recording_handler rec;
  imaged d(fso_testkit::base_seed() + 4);
  arena ar(d.size);
  char* built = ar.at(0);
  ASSERT_EQ(d.f->serialize(d.f.get(), built), d.size);
  const uintptr_t base = reinterpret_cast<uintptr_t>(built);
  // Relocates a copy of the image against the address of the original. n is what the relocation is
  // told and may be less than the buffer holds, which is how truncation is simulated.
  auto relocate = [&](std::vector<char>& bytes, uint64_t n) {
    image_reloc r = make_image_reloc(bytes.data(), n, base);
    return own(offset_pointers_fsobject(bytes.data(), &r));
  };
  // Truncated images.
  for (uint64_t n : {uint64_t{560}, uint64_t{640}, d.size / 2, d.size - 8}) {
    std::vector<char> bytes(built, built + d.size);
    rec.clear();
    EXPECT_EQ(relocate(bytes, n), nullptr) << n;
    EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE)) << n;
  }
  // Targeted faults: a pointer outside, an arrival out of range, an end
  // marker removed, a transition count that lies.
  const size_t kind = align8(FSO_IMAGE_RECORD);
  auto* rec0 = reinterpret_cast<AT_LT44*>(built + kind);
  // The image has not been moved, so its pointers are real addresses inside built, and the
  // difference is the offset of the pairs within any copy.
  const size_t pairs_at = reinterpret_cast<char*>(rec0->pairs) - built;
  // Looks for the first state with a transition, so that the arrival fault has a pair to damage;
  // the assertion after it stops the test if no state has one.
  uint32_t with_pair = 0;
  while (with_pair + 1 < d.a->nb_states && d.a->pairs[d.a->state[with_pair]] == AT_LT44_END)
    ++with_pair;
  ASSERT_NE(d.a->pairs[d.a->state[with_pair]], AT_LT44_END);
  std::vector<std::function<void(std::vector<char>&)>> faults = {
      [&](std::vector<char>& b) {
        uint64_t x = 8;
        std::memcpy(&b[kind + offsetof(AT_LT44, pairs)], &x, 8);
      },
      [&](std::vector<char>& b) {
        // States run from 0 to nb_states - 1, so nb_states is the smallest arrival out of range.
        // The arrival follows its label, hence the + 1 in the index.
        uint32_t x = d.a->nb_states;
        std::memcpy(&b[pairs_at + 4 * (d.a->state[with_pair] + 1)], &x, 4);
      },
      [&](std::vector<char>& b) {
        uint32_t x = 7;
        // last is the index of the closing end marker; with 7 in its place the final list has no
        // end.
        std::memcpy(&b[pairs_at + 4 * d.a->last], &x, 4);
      },
      [&](std::vector<char>& b) {
        uint32_t x = d.a->nb_transitions + 1;
        std::memcpy(&b[kind + offsetof(AT_LT44, nb_transitions)], &x, 4);
      },
      [&](std::vector<char>& b) {
        // Moves last two words, the length of one pair, beyond the real closing marker.
        uint32_t x = d.a->last + 2;
        std::memcpy(&b[kind + offsetof(AT_LT44, last)], &x, 4);
      },
      [&](std::vector<char>& b) { b[FSO_IMAGE_KIND_AT] ^= 0x10; },
  };
  for (size_t i = 0; i < faults.size(); ++i) {
    // Each fault is applied to a fresh copy, so a refusal is due to that fault alone.
    std::vector<char> bytes(built, built + d.size);
    faults[i](bytes);
    rec.clear();
    EXPECT_EQ(relocate(bytes, d.size), nullptr) << i;
    EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE)) << i;
  }
  // Random flips anywhere after the object record: refused, or walkable.
  std::mt19937 rng(fso_testkit::base_seed() + 5);
  for (int i = 0; i < 300; ++i) {
    std::vector<char> bytes(built, built + d.size);
    // The mask is 1 to 255, so the byte does change. A changed label or type may still be a valid
    // automaton, which is why acceptance is allowed.
    bytes[kind + rng() % (d.size - kind)] ^= static_cast<char>(1 + rng() % 255);
    lt44_fso_own g = relocate(bytes, d.size);
    // The structure was checked: walking cannot leave the image.
    if (g) {
      for (uint32_t s = 0; s < g->nb_states; ++s) slot_list(g.get(), s);
    }
  }
}

TEST(AtLt44Fso, AlphabetParts) {
  vizev_testing::recording_handler rec;
  alph_o* c = new_alp_ascii_alph_o('a');
  EXPECT_EQ(serialized_size_alph_o(c), 24u);
  // The buffer is aligned to 8 and filled in place, and it is reused below for images that have to
  // be refused.
  alignas(8) char buf[64] = {};
  EXPECT_EQ(serialize_alph_o(buf, c), 24u);
  uint32_t tag;
  std::memcpy(&tag, buf, 4);
  EXPECT_EQ(tag, ALPH_TAG_CHAR);
  image_reloc r = make_image_reloc(buf, sizeof buf, reinterpret_cast<uintptr_t>(buf));
  alph_o* back = offset_pointers_alph_o(buf, &r);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->owner, -1);
  EXPECT_EQ(back->getEpsilon(back), uint32_t{'a'});
  // The relocated alphabet is released with its own owner value -1, the built one with 0.
  release_alph_o(back, -1);
  release_alph_o(c, 0);
  // INT alphabets have no image: no size, a refusal, and an automaton over
  // one has no image either.
  alph_o* i = init_alph_o_from_type(ALPH_TAG_INT);
  EXPECT_EQ(serialized_size_alph_o(i), 0u);
  EXPECT_EQ(serialize_alph_o(buf, i), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Alphabets of type 77927 have no memory image\n"));
  lt_own a = hold(new_at_lt44_builder(4, 4));
  next_state_at_lt44_builder(a.get());
  a->alph = i;
  lt44_fso_own f = own(at_lt44_fso_wrap(a.get()));
  // The missing alphabet size makes the size of the whole object 0, so a caller can tell
  // beforehand that no image is possible.
  EXPECT_EQ(f->serializedSize(f.get()), 0u);
  rec.clear();
  EXPECT_EQ(f->serialize(f.get(), buf), 0u);
  // The failure in the alphabet is reported once and not repeated by the levels above it.
  EXPECT_EQ(rec.count(), 1u);
  // Tags without an image form are refused on relocation.
  std::memset(buf, 0, sizeof buf);
  uint32_t dic = ALPH_TAG_STRING_DIC, other = ALPH_TAG_INT;
  std::memcpy(buf, &dic, 4);
  rec.clear();
  EXPECT_EQ(offset_pointers_alph_o(buf, &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "There should be a STATIC_HASH_STRING here.\n"));
  std::memcpy(buf, &other, 4);
  EXPECT_EQ(offset_pointers_alph_o(buf, &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown ALPH_O inner object type (77927)\n"));
}

// Two states: one transition 0 -> 1 per label, state 1 final; the
// automaton takes a reference to alph.
lt_own one_step(alph_o* alph, const std::vector<uint32_t>& labels) {
  lt_own a = hold(new_at_lt44_builder(4, 4));
  next_state_at_lt44_builder(a.get());
  // All transitions are added while state 0 is the last state opened; state 1 follows after them.
  for (uint32_t l : labels) at_lt44_builder_add_trans(a.get(), l, 1);
  next_state_at_lt44_builder(a.get());
  a->types[1] = AT_LT44_FINAL_TYPE;
  a->alph = alph;
  ++alph->refcount;
  return a;
}

TEST(AtLt44Fso, StaticStringAlphabetInAnImage) {
  hash_string* h = new_hash_string(64, 0);
  const char* words[] = {"walk", "walked", "walks", "talk", "-s", "-ed"};
  for (const char* w : words) find_or_add_hash_string(w, h);
  static_hash_string* s = hash_string_to_static(h);
  // The dictionary is released before the static hash is used, so the hash cannot depend on it.
  release_hash_string(h, 0);
  ASSERT_NE(s, nullptr);
  alph_o* alph = new_alph_o_of_static_hash_string(s);
  lt_own a = one_step(alph, {0, 1, 2, 3, 4, 5});
  lt44_fso_own f = own(at_lt44_fso_wrap(a.get()));
  uint64_t n = f->serializedSize(f.get());
  ASSERT_GT(n, 0u);
  arena ar(n);
  ASSERT_EQ(f->serialize(f.get(), ar.at(0)), n);
  std::vector<char> moved(ar.at(0), ar.at(0) + n + 8);
  // Rounds the address up to a multiple of 8: an address ending in 3 moves up to 8, one ending in
  // 8 stays. At most 7 bytes are skipped, which the 8 extra bytes of the vector cover.
  char* m =
      reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(moved.data()) + 7) & ~uintptr_t{7});
  // The image is copied again from the original because m need not be the start of the vector.
  std::memmove(m, ar.at(0), n);
  image_reloc r = make_image_reloc(m, n, reinterpret_cast<uintptr_t>(ar.at(0)));
  lt44_fso_own g = own(offset_pointers_fsobject(m, &r));
  ASSERT_NE(g, nullptr);
  alph_o* ra = g->getAlph(g.get(), 0);
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(ra->tag, ALPH_TAG_STATIC_HASH_STRING);
  d_string* t1 = new_d_string(16);
  d_string* t2 = new_d_string(16);
  for (const char* w : words) {
    // Ids have to survive the image unchanged, since the transitions store ids and not texts.
    uint32_t id = find_alph_o(alph, w);
    EXPECT_EQ(find_alph_o(ra, w), id) << w;
    string_of_id_alph_o(ra, t1, id);
    string_of_id_alph_o(alph, t2, id);
    EXPECT_STREQ(get_d_string(t1), get_d_string(t2));
  }
  char text[1000];
  // vlabel writes the text of label 2 through the relocated alphabet, so it has to equal the text
  // the original alphabet gives.
  g->vlabel(text, g.get(), 2, 0);
  string_of_id_alph_o(alph, t2, 2);
  EXPECT_STREQ(text, get_d_string(t2));
  EXPECT_GT(std::strlen(text), 0u);
  free_d_string(t1);
  free_d_string(t2);
}

// A STRING alphabet is imaged as the static hash of its strings (tag
// 2987832): the relocated alphabet finds the same ids and answers texts as
// that static hash does.
TEST(AtLt44Fso, StringAlphabetImagedAsStaticHash) {
  vizev_testing::recording_handler rec;
  alph_o* alph = new_string_alph_o(16);
  ASSERT_NE(alph, nullptr);
  ASSERT_EQ(alph->tag, ALPH_TAG_STRING_DIC);
  const char* words[] = {"walk", "walked", "walks", "talk", "-s", "-ed", "t"};
  std::vector<uint32_t> ids;
  for (const char* w : words) ids.push_back(find_or_add_alph_o(alph, w));
  lt_own a = one_step(alph, ids);
  lt44_fso_own f = own(at_lt44_fso_wrap(a.get()));
  uint64_t n = f->serializedSize(f.get());
  ASSERT_GT(n, 0u);
  arena ar(n);
  char* built = ar.at(4096);
  ASSERT_EQ(f->serialize(f.get(), built), n);
  // Read before the image is moved, so kind->alph is still a valid address and its first four
  // bytes are the tag.
  auto* kind = reinterpret_cast<AT_LT44*>(built + align8(FSO_IMAGE_RECORD));
  uint32_t tag;
  std::memcpy(&tag, kind->alph, 4);
  EXPECT_EQ(tag, ALPH_TAG_STATIC_HASH_STRING);
  std::vector<char> copy(built, built + n);
  char* moved = ar.at(0);
  // Copied from the saved bytes, because source and target overlap inside the arena when the image
  // is longer than 4096 bytes.
  std::memcpy(moved, copy.data(), n);
  image_reloc r = make_image_reloc(moved, n, reinterpret_cast<uintptr_t>(built));
  lt44_fso_own g = own(offset_pointers_fsobject(moved, &r));
  ASSERT_NE(g, nullptr);
  alph_o* ra = g->getAlph(g.get(), 0);
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(ra->tag, ALPH_TAG_STATIC_HASH_STRING);
  EXPECT_EQ(ra->owner, -1);
  // The texts of ids are those of the static hash the image was made from.
  static_hash_string* direct = static_hash_of_alp_dic_d143(static_cast<ALP_DIC_D143*>(alph->impl));
  ASSERT_NE(direct, nullptr);
  d_string* text = new_d_string(16);
  d_string* want = new_d_string(16);
  for (size_t k = 0; k < ids.size(); ++k) {
    EXPECT_EQ(find_alph_o(ra, words[k]), ids[k]) << words[k];
    string_of_id_alph_o(ra, text, ids[k]);
    string_of_id_static_hash_string(want, ids[k], direct);
    EXPECT_STREQ(get_d_string(text), get_d_string(want));
    char label[1000];
    g->vlabel(label, g.get(), ids[k], 0);
    EXPECT_STREQ(label, get_d_string(want));
  }
  free_d_string(text);
  free_d_string(want);
  // The comparison hash belongs to the test and is released with the owner value it carries.
  free_static_hash_string(direct, direct->owner);
  // A string that was not added has to be reported as missing, not matched to a similar word such
  // as "talk" or "walked".
  EXPECT_EQ(find_alph_o(ra, "talked"), MV_NONE);
  expect_slots_match(g.get(), a.get());
  EXPECT_EQ(rec.count(), 0u);
}

TEST(AtLt44Fso, UnionThroughTheObjectAgrees) {
  std::mt19937 rng(fso_testkit::base_seed() + 6);
  for (int round = 0; round < 40; ++round) {
    lt_own a = hold(random_single_final(rng)), b = hold(random_single_final(rng));
    std::multiset<seq> want;
    {
      lt44_fso_own fa = own(at_lt44_fso_wrap(a.get())), fb = own(at_lt44_fso_wrap(b.get()));
      // The paths are collected before the union because union_at_lt44 changes a, and they are
      // added up as multisets, so a path present in both automata is expected twice.
      want = slot_paths(fa.get());
      for (const seq& p : slot_paths(fb.get())) want.insert(p);
    }
    ASSERT_EQ(union_at_lt44(a.get(), b.get()), 1);
    lt44_fso_own f = own(at_lt44_fso_wrap(a.get()));
    expect_slots_match(f.get(), a.get());
    EXPECT_EQ(slot_paths(f.get()), want) << round;
    // And once more out of an image.
    a->alph = new_alp_ascii_alph_o('0');
    uint64_t n = f->serializedSize(f.get());
    arena ar(n);
    ASSERT_EQ(f->serialize(f.get(), ar.at(0)), n);
    image_reloc r = make_image_reloc(ar.at(0), n, reinterpret_cast<uintptr_t>(ar.at(0)));
    lt44_fso_own g = own(offset_pointers_fsobject(ar.at(0), &r));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(slot_paths(g.get()), want) << round;
  }
}

}  // namespace
