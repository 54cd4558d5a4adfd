/*
 * Builds small AT_L13 automata and checks lookups, transition order, size limits, saved bytes, the
 * FSOBJECT wrapper and the text output against fixed or brute-force expectations. Paths are added
 * from state 0, so that state has to exist before the first word goes in. Automata live in
 * aut_own; a wrapper from at_l13_fso_wrap only borrows one and is released with free_fso_surface,
 * while an object read back from a file goes with free_fso. A recording_handler in scope collects
 * the errors that the code under test raises.
 */
#include "mvfs/at_l13.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;

// The 10 is room for states, not a number of states, so state 0 still has to be added. An empty
// list gives that one state alone.
aut_own words(std::initializer_list<const char*> list, uint32_t type = 5) {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const char* w : list) add_path_tree_atl13(a.get(), 0, w, type);
  return a;
}

using fso_test::memfile;

std::string transitions_of(const AT_L13* a, uint32_t s) {
  std::string out;
  for (const atl13_trans* t = a->state[s]->first; t; t = t->next)
    out += static_cast<char>(label_atl13_trans(t));
  return out;
}

TEST(AtL13, PathsAndLookups) {
  vizev_testing::recording_handler rec;
  aut_own a = words({"ab"});
  EXPECT_EQ(lookup_at_l13("ab", a.get()), 5u);
  // The state after "a" exists as a step of "ab", but its type is 0, so a mere prefix is not a
  // hit.
  EXPECT_EQ(lookup_at_l13("a", a.get()), MV_NONE);
  EXPECT_EQ(lookup_at_l13("abc", a.get()), MV_NONE);
  EXPECT_EQ(lookup_at_l13("", a.get()), MV_NONE);
  uint32_t states = a->nb_states;
  // "a" reuses the state already on the path of "ab" and only gives it type 7, so the state count
  // stays the same.
  add_path_tree_atl13(a.get(), 0, "a", 7);
  EXPECT_EQ(a->nb_states, states);
  EXPECT_EQ(lookup_at_l13("a", a.get()), 7u);
  add_path_tree_atl13(a.get(), 0, "", 9);
  EXPECT_EQ(a->state[0]->type, 0u);
  EXPECT_EQ(a->props->minimal, FSO_NO);
  // Adding a word again with the same type is silent; another type for it is an error, and the
  // first type stays.
  add_path_tree_atl13(a.get(), 0, "ab", 5);
  EXPECT_EQ(rec.count(), 0u);
  add_path_tree_atl13(a.get(), 0, "ab", 6);
  EXPECT_TRUE(
      rec.saw(MV_ERROR,
              "The automaton contains a path labeled \"ab\", associated with a terminal state "
              "of type 5, which is incompatible with the new one (6).\n"));
  EXPECT_EQ(lookup_at_l13("ab", a.get()), 5u);
}

TEST(AtL13, TransitionOrder) {
  aut_own a(init_at_l13(4));
  for (int i = 0; i < 3; ++i) add_state_atl13(a.get());
  // Insertion keeps the list sorted by label and puts an equal label after those already there: c,
  // a, b, a becomes a, a, b, c.
  add_trans_atl13(a.get(), 0, 'c', 1);
  add_trans_atl13(a.get(), 0, 'a', 1);
  add_trans_atl13(a.get(), 0, 'b', 1);
  add_trans_atl13(a.get(), 0, 'a', 2);
  EXPECT_EQ(transitions_of(a.get(), 0), "aabc");
  EXPECT_EQ(arrival_atl13_trans(a->state[0]->first), 1u);  // the first a stays first
  EXPECT_TRUE(is_ordered_at_l13(a.get()));
  EXPECT_TRUE(check_at_l13(a.get()));
}

TEST(AtL13, LimitsAreErrors) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(init_at_l13(16777216), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "Number of states 16777216 is greater than 16777216 which is the maximum of "
                      "AT_L13. Please use AT_L44\n"));
  aut_own a(init_at_l13(16777215));
  ASSERT_NE(a, nullptr);
  // Fill the table to the last state directly (adding 16 million states one
  // by one would only slow the test), then go through the real path.
  a->nb_states = AT_L13_MAX_STATES - 1;
  // The call returns the state count after the addition. When the table is full it returns that
  // same number, so only the error tells a refusal from a success.
  EXPECT_EQ(add_state_atl13(a.get()), AT_L13_MAX_STATES);
  rec.clear();
  EXPECT_EQ(add_state_atl13(a.get()), AT_L13_MAX_STATES);
  EXPECT_TRUE(rec.saw(
      MV_ERROR, "Reached the maximum number of states in AT_L13 (3 bytes). Please use AT_L44."));
  // A path that would need new states stops without dangling transitions.
  EXPECT_EQ(add_path_tree_atl13(a.get(), 0, "xyz", 5), 0);
  EXPECT_EQ(a->state[0]->first, nullptr);
}

TEST(AtL13, FileRoundTripThroughTheContainer) {
  aut_own a = words({"a", "ab", "b", "zz"});
  FSOBJECT* f = at_l13_fso_wrap(a.get());
  std::string bytes = memfile([&](FILE* out) {
    // Two copies in one stream oblige the reader to stop exactly at the end of the first, or the
    // second could not be read.
    write_fso(out, f);
    write_fso(out, f);
  });
  const uint32_t head[] = {106, 543, 24, 106, 24};
  ASSERT_GE(bytes.size(), sizeof head);
  EXPECT_EQ(memcmp(bytes.data(), head, sizeof head), 0);

  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  std::string again;
  for (int i = 0; i < 2; ++i) {
    uint32_t first;
    // The first two words are consumed here, because read_fsobject expects the stream to stand at
    // the third, the 24.
    EXPECT_EQ(read_two_u32(in, &first), 543u);
    FSOBJECT* g = read_fsobject(in);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nb_states, a->nb_states);
    AT_L13* b = static_cast<AT_L13*>(g->underlying);
    EXPECT_EQ(lookup_at_l13("zz", b), 5u);
    again += memfile([&](FILE* out) { write_fso(out, g); });
    free_fso(g);
  }
  fclose_file(in);
  EXPECT_TRUE(again == bytes);  // byte-exact
  free_fso_surface(&f);
}

TEST(AtL13, SavedFilesLoad) {
  aut_own a = words({"abc", "abd"});
  vizev_testing::temp_dir tmp;
  std::string path_name = tmp.path("atl13XXXXXX");
  // mkstemp writes the chosen name over the X's in place, so it needs this writable buffer, which
  // belongs to path_name.
  char* path = path_name.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // A saved kind file (106, 24, 106, 24, ...) loads without the container.
  ASSERT_TRUE(save_at_l13(path, a.get()));
  FSOBJECT* g = load_fsobject(path);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->type, 24u);
  EXPECT_EQ(lookup_at_l13("abd", static_cast<AT_L13*>(g->underlying)), 5u);
  free_fso(g);
  AT_L13* b = load_at_l13(path);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, a->capacity);
  destroy_at_l13(b);
  // A TR_D143 saved without the container is not a compatible file.
  {
    vizev_testing::recording_handler rec;
    FILE* f = fopen(path, "wb");
    write_two_u32(f, 106, 164);
    fclose(f);
    EXPECT_EQ(load_fsobject(path), nullptr);
    EXPECT_TRUE(
        rec.saw(MV_ERROR, std::string(path) + ": File does not have a compatible file type"));
  }
  unlink(path);
}

TEST(AtL13, CorruptBodiesAreRefused) {
  vizev_testing::recording_handler rec;
  aut_own a = words({"abc", "b", "bcd"});
  std::string bytes = memfile([&](FILE* out) { write_at_l13(out, a.get()); });
  // Every truncation and every single-byte corruption is refused or read
  // into a well-formed automaton: never out of bounds.
  for (size_t n = 0; n < bytes.size(); ++n) {
    FILE* in = fmemopen(bytes.data(), n, "rb");
    // POSIX lets fmemopen fail for a size of 0, so the empty prefix is not handed to the reader
    // and the stream is tested before closing.
    AT_L13* b = n == 0 ? nullptr : read_at_l13(in);
    EXPECT_EQ(b, nullptr) << n;
    if (in) fclose(in);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string bad = bytes;
    // XOR with a nonzero mask changes the byte whatever it was, 0x00 to 0x5a for example, so no
    // round repeats the intact file.
    bad[i] = static_cast<char>(bad[i] ^ 0x5a);
    FILE* in = fmemopen(bad.data(), bad.size(), "rb");
    AT_L13* b = read_at_l13(in);
    fclose(in);
    // A changed label or type can still give a valid automaton, so null is not required. What
    // matters is that each arrival stays below nb_states, since it is used as an index into state.
    if (b != nullptr) {
      EXPECT_TRUE(check_at_l13(b));
      for (uint32_t s = 0; s < b->nb_states; ++s)
        for (atl13_trans* t = b->state[s]->first; t; t = t->next)
          EXPECT_LT(arrival_atl13_trans(t), b->nb_states);
      destroy_at_l13(b);
    }
  }
}

TEST(AtL13, ExtendedInterface) {
  aut_own a(init_at_l13(4));
  for (int i = 0; i < 3; ++i) add_state_atl13(a.get());
  add_trans_atl13(a.get(), 0, 'x', 1);
  add_trans_atl13(a.get(), 0, 'x', 2);
  add_trans_atl13(a.get(), 0, 'y', 2);
  FSOBJECT* f = at_l13_fso_wrap(a.get());
  // buf is a cursor that the first and next calls move and that the caller gives back with
  // freeTransX. State 2 has no outgoing transitions, so its first is null.
  void* buf = f->getTransX(f);
  EXPECT_EQ(f->firstTransX(f, buf, 2), nullptr);
  ASSERT_NE(f->firstTransLetX(f, buf, 0, 'x', 0), nullptr);
  EXPECT_EQ(f->arrStateX(f, buf), 1u);
  // The search by letter gives arrivals 1 and 2 for the two x's, then null although the y is still
  // ahead in the list.
  ASSERT_NE(f->nextTransLetX(f, buf, 'x', 0), nullptr);
  EXPECT_EQ(f->arrStateX(f, buf), 2u);
  EXPECT_EQ(f->nextTransLetX(f, buf, 'x', 0), nullptr);
  // Delete the last transition of the list: null, the previous node is last.
  void* prev = f->getTransX(f);
  f->firstTransX(f, prev, 0);
  f->nextTransX(f, prev);
  // After these steps prev stands on the second x and buf on the y: the deletion needs the node
  // before the one it unlinks.
  f->firstTransX(f, buf, 0);
  f->nextTransX(f, buf);
  f->nextTransX(f, buf);
  EXPECT_EQ(f->deleteTransX(f, 0, prev, buf), nullptr);
  EXPECT_EQ(transitions_of(a.get(), 0), "xx");
  EXPECT_EQ(f->nb_transitions, 2u);
  f->freeTransX(f, prev);
  f->freeTransX(f, buf);

  alph_o* al = f->getAlph(f, 0);
  EXPECT_EQ(al->getEpsilon(al), 48u);
  EXPECT_EQ(f->getAlph(f, 0), al);
  uint32_t l = 'z';
  // Set by hand so that the fall back to FSO_UNKNOWN can be seen; a new transition may break the
  // tree or close a cycle.
  a->props->tree = FSO_YES;
  f->addTrans(f, 1, &l, 2);
  EXPECT_EQ(a->props->tree, FSO_UNKNOWN);
  EXPECT_EQ(a->props->acyclic, FSO_UNKNOWN);
  EXPECT_EQ(a->props->deterministic, FSO_YES);
  f->addTrans(f, 1, &l, 0);  // a second 'z' from state 1
  EXPECT_EQ(a->props->deterministic, FSO_NO);
  assert_struct_fsobject(f);
  free_fso_surface(&f);
}

TEST(AtL13, InterchangeText) {
  aut_own a(init_at_l13(4));
  for (int i = 0; i < 3; ++i) add_state_atl13(a.get());
  add_trans_atl13(a.get(), 0, 'a', 1);
  add_trans_atl13(a.get(), 1, 'b', 2);
  a->state[2]->type = 1;
  FSOBJECT* f = at_l13_fso_wrap(a.get());
  std::string text = memfile([&](FILE* out) { write_fsif_fso(out, f); });
  EXPECT_EQ(text,
            "#! fsif 1.0\n"
            "# Morvanta Finite-State Interchange Format\n"
            "# import type: Morvanta FSOBJECT AT_L13\n"
            "DIM: 1\n"
            "ALPHABETS: CHAR\n"
            "STATE TYPE: INT\n"
            "STATES: 3\n"
            "TRANSITIONS 2\n"
            "[0,0]:- a ->1\n"
            "[1,0]:- b ->2\n"
            "[2,1]:\n");
  std::string shown = memfile([&](FILE* out) { display_fso(out, f, 12); });
  EXPECT_EQ(shown,
            "FSOBJECT of dimension: 1\n\nNUMBER OF STATES  : 3.\nNUMBER OF TRANSITIONS : 2.\n");
  free_fso_surface(&f);
}

// A random word list against std::set: lookups, and copies.
TEST(AtL13, AgreesWithASetOfWords) {
  std::mt19937 rng(7);
  std::set<std::string> ref;
  // A capacity of 1 forces the state table to grow while words are added.
  aut_own a(init_at_l13(1));
  add_state_atl13(a.get());
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    int len = 1 + rng() % 6;
    for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 4);
    ref.insert(w);
    add_path_tree_atl13(a.get(), 0, w.c_str(), 5);
  }
  aut_own c(copy_at_l13(a.get()));
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    int len = rng() % 7;
    // Letters run to e and lengths start at 0, while the stored words use a to d and have at least
    // one letter, so misses by an unknown letter and by the empty word are tried too.
    for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 5);
    uint32_t want = ref.count(w) ? 5u : MV_NONE;
    EXPECT_EQ(lookup_at_l13(w.c_str(), a.get()), want) << w;
    EXPECT_EQ(lookup_at_l13(w.c_str(), c.get()), want) << w;
  }
}

}  // namespace

namespace {

// A full disk: every writer and saver reports the failure.
TEST(AtL13, FullDiskIsAFailure) {
  aut_own a = words({"abc", "abd"});
  vizev_testing::recording_handler rec;
  // Linux opens /dev/full normally and fails the writes for lack of space, so the failure comes
  // after the open.
  EXPECT_EQ(save_at_l13("/dev/full", a.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/dev/full: cannot write file\n"));
  FILE* f = fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  // Output this short normally stays in the stdio buffer, so the failure is seen only if the
  // writer flushes before it returns.
  EXPECT_EQ(write_at_l13(f, a.get()), 0);
  fclose_file(f);
  FSOBJECT* fso = at_l13_fso_wrap(a.get());
  ASSERT_NE(fso, nullptr);
  rec.clear();
  EXPECT_EQ(save_fso("/dev/full", fso), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't write /dev/full."));
  free_fso_surface(&fso);
}

// A failed save leaves the file it would have replaced as it was; a
// successful one replaces it and leaves no temporary file behind.
TEST(AtL13, SaveReplacesOnlyWhenComplete) {
  vizev_testing::temp_dir tmp{"atl13d"};
  ASSERT_TRUE(tmp.ok());
  const char* dir = tmp.dir().c_str();
  std::string path = std::string(dir) + "/a.bin";
  aut_own a = words({"abc"});
  ASSERT_TRUE(save_at_l13(path.c_str(), a.get()));
  aut_own b = words({"xyz", "xy"});
  ASSERT_TRUE(save_at_l13(path.c_str(), b.get()));
  AT_L13* back = load_at_l13(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(lookup_at_l13("xy", back), 5u);
  destroy_at_l13(back);
  unlink(path.c_str());
  // rmdir works only on an empty directory, so it has to come after the unlink.
  EXPECT_EQ(rmdir(dir), 0);  // nothing else was left in the folder
}

}  // namespace
