#include "mvfs/tr_d143.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using trd_own = std::unique_ptr<TR_D143, release_as_owner_fn<free_tr_d143>>;

aut_own word_automaton(const std::set<std::string>& words, bool minimal = false) {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const std::string& w : words) add_path_tree_atl13(a.get(), 0, w.c_str(), 5);
  if (minimal) minimize_at_l13(a.get(), 1, nullptr, nullptr);
  return a;
}

tr_l143_own numbering(AT_L13* a) {
  tr_l143_own t(new_tr_l143(0));
  EXPECT_EQ(tr_l143_from_at_l13(t.get(), a), 1);
  t->output_kind = TR_L143_OUT_INT;
  return t;
}

trd_own packed(const std::set<std::string>& words, int wide = 1, bool minimal = false) {
  aut_own a = word_automaton(words, minimal);
  tr_l143_own t = numbering(a.get());
  return trd_own(tr_l143_to_tr_d143(t.get(), nullptr, wide));
}

using fso_test::memfile;

// Through an unnamed temporary file, so the reader knows how many bytes
// remain (as it does for resource files).
using fso_test::file_of;

trd_own read_back_trd(const std::string& bytes) {
  return trd_own(fso_test::read_file_bytes(bytes, read_tr_d143));
}

std::string body(const TR_D143* t) {
  return memfile([&](FILE* f) { write_tr_d143(f, t); });
}

// What a numbering lookup must give, from the sorted word list: the rank of
// the word; for a prefix of words the rank of the first word with it; else
// MV_NONE. `is_word` tells whether a final value is expected.
uint32_t expected_rank(const std::set<std::string>& words, const std::string& text, bool* is_word) {
  auto it = words.lower_bound(text);
  *is_word = it != words.end() && *it == text;
  if (it == words.end() || it->compare(0, text.size(), text) != 0) return MV_NONE;
  return static_cast<uint32_t>(std::distance(words.begin(), it));
}

void expect_numbering(const TR_D143* t, const std::set<std::string>& words,
                      const std::vector<std::string>& probes, const std::string& what) {
  for (const std::string& w : probes) {
    bool is_word;
    uint32_t want = expected_rank(words, w, &is_word);
    uint32_t fv = 77;
    EXPECT_EQ(lookup_tr_d143(&fv, w.c_str(), t), want) << what << " " << w;
    EXPECT_EQ(fv, is_word ? 5u : 77u) << what << " " << w;
  }
}

std::set<std::string> random_words(std::mt19937& rng, size_t n, int letters, size_t max_len) {
  std::set<std::string> out;
  // Small alphabets and lengths hold fewer words than asked for: give up
  // after a bounded number of draws.
  for (size_t draws = 0; out.size() < n && draws < 20 * n; ++draws) {
    std::string w;
    size_t len = 1 + rng() % max_len;
    for (size_t j = 0; j < len; ++j) {
      int x = static_cast<int>(rng() % letters);
      // A few high bytes, so that labels above 127 are packed too.
      w += static_cast<char>(x == letters - 1 ? 0xE9 : 'a' + x);
    }
    out.insert(w);
  }
  return out;
}

std::vector<std::string> probes_of(std::mt19937& rng, const std::set<std::string>& words) {
  std::vector<std::string> probes(words.begin(), words.end());
  for (const std::string& w : words) {
    probes.push_back(w.substr(0, rng() % (w.size() + 1)));     // prefixes, the empty text
    probes.push_back(w + static_cast<char>('a' + rng() % 6));  // extensions
    probes.push_back(w + "\x01");                              // the final marker
  }
  probes.push_back("zzz");
  return probes;
}

TEST(TrD143, ThreeWordsAndPrefixes) {
  trd_own t = packed({"a", "ab", "b"});
  ASSERT_TRUE(t);
  uint32_t fv = 0;
  EXPECT_EQ(lookup_tr_d143(&fv, "ab", t.get()), 1u);
  EXPECT_EQ(fv, 5u);
  EXPECT_EQ(lookup_tr_d143(nullptr, "a", t.get()), 0u);
  EXPECT_EQ(lookup_tr_d143(nullptr, "b", t.get()), 2u);
  EXPECT_EQ(lookup_tr_d143(nullptr, "ac", t.get()), MV_NONE);
  EXPECT_EQ(lookup_tr_d143(nullptr, "c", t.get()), MV_NONE);
  EXPECT_EQ(t->empty_marker, 0);
  EXPECT_EQ(t->final_marker, 1);

  // A prefix that is not a word: the rank of the first word with it, and the
  // final value untouched.
  trd_own u = packed({"abc", "abd", "b"});
  fv = 0;
  EXPECT_EQ(lookup_tr_d143(&fv, "ab", u.get()), 0u);
  EXPECT_EQ(fv, 0u);
  EXPECT_EQ(lookup_tr_d143(&fv, "abd", u.get()), 1u);
  EXPECT_EQ(fv, 5u);

  // The empty text: 0, and the start state's final value when it is final.
  fv = 0;
  EXPECT_EQ(lookup_tr_d143(&fv, "", u.get()), 0u);
  EXPECT_EQ(fv, 0u);
  aut_own ea = word_automaton({"x"});
  ea->state[0]->type = 5;  // the empty word
  tr_l143_own el = numbering(ea.get());
  trd_own e(tr_l143_to_tr_d143(el.get(), nullptr, 0));
  EXPECT_EQ(lookup_tr_d143(&fv, "", e.get()), 0u);
  EXPECT_EQ(fv, 5u);
  EXPECT_EQ(lookup_tr_d143(nullptr, "x", e.get()), 1u);
  // An empty record answers nothing.
  trd_own z(new_tr_d143());
  EXPECT_EQ(lookup_tr_d143(&fv, "", z.get()), MV_NONE);
}

// A text byte equal to a marker must never be taken for a cell: the final
// marker's cell of a final state holds its final value, and every unused
// cell holds the empty marker.
TEST(TrD143, MarkerBytesInTextsNeverMatch) {
  trd_own t = packed({"a", "ab"});
  ASSERT_EQ(t->final_marker, 1);
  EXPECT_EQ(lookup_tr_d143(nullptr, "a\x01", t.get()), MV_NONE);
  EXPECT_EQ(lookup_tr_d143(nullptr, "\x01", t.get()), MV_NONE);

  // Labels 0 and 'a' used: the markers are 1 (empty) and 2 (final).
  tr_l143_own l(new_tr_l143(4));
  for (int i = 0; i < 3; ++i) add_state_trl143(l.get());
  add_trans_tr_l143(l.get(), 0, 0, 0, 1);
  add_trans_tr_l143(l.get(), 0, 'a', 1, 2);
  l->state[1]->final_value = 7;
  l->state[2]->final_value = 9;
  trd_own d(tr_l143_to_tr_d143(l.get(), nullptr, 0));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->empty_marker, 1);
  ASSERT_EQ(d->final_marker, 2);
  uint32_t fv = 0;
  EXPECT_EQ(lookup_tr_d143(&fv, "a", d.get()), 1u);
  EXPECT_EQ(fv, 9u);
  for (const char* text : {"\x01", "a\x01", "a\x02", "\x02", "\x01\x01a"}) {
    fv = 0;
    EXPECT_EQ(lookup_tr_d143(&fv, text, d.get()), MV_NONE) << int(text[0]);
    EXPECT_EQ(fv, 0u);
  }
}

TEST(TrD143, SlotsSkipTheMarkers) {
  std::set<std::string> words = {"a", "ab", "abc", "b", "ba"};
  aut_own a = word_automaton(words);
  tr_l143_own l = numbering(a.get());
  trd_own t(tr_l143_to_tr_d143(l.get(), nullptr, 0));
  FSOBJECT* f = tr_d143_fso_wrap(t.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->spaceDim(f), 2u);
  EXPECT_EQ(f->sizeTransX(f), 12u);
  fso_trans_buf* b = f->getTransX(f);
  // Walk every state reachable from base 0 through the slots.
  std::vector<uint32_t> todo{0};
  std::set<uint32_t> seen{0};
  uint32_t transitions = 0, finals = 0;
  uint32_t labels[2];
  while (!todo.empty()) {
    uint32_t s = todo.back();
    todo.pop_back();
    if (f->stateType(f, s) != 0) {
      ++finals;
      // The final marker is handed out only when asked for by letter.
      ASSERT_NE(f->firstTransLetX(f, b, s, t->final_marker, 0), nullptr);
      EXPECT_EQ(f->arrStateX(f, b), 5u);
    }
    EXPECT_EQ(f->firstTransLetX(f, b, s, t->empty_marker, 0), nullptr);
    uint32_t last = 0;
    for (fso_trans_buf* x = f->firstTransX(f, b, s); x != nullptr; x = f->nextTransX(f, x)) {
      f->labelsX(f, labels, x);
      EXPECT_NE(labels[0], t->final_marker);
      EXPECT_NE(labels[0], t->empty_marker);
      EXPECT_GT(labels[0] + 1, last);
      last = labels[0] + 1;
      EXPECT_EQ(f->labelX(f, x, 1), labels[1]);
      ++transitions;
      uint32_t to = f->arrStateX(f, x);
      if (seen.insert(to).second) todo.push_back(to);
    }
  }
  f->freeTransX(f, b);
  EXPECT_EQ(finals, words.size());
  EXPECT_EQ(transitions, l->nb_transitions);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(assert_struct_tr_d143(t.get()), 1);
  assert_struct_fsobject(f);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_TRUE(verify_tr_d143(t.get()));
  EXPECT_EQ(f->props(f), t->props);
  EXPECT_EQ(f->hasProp(f, 0), 1u);
  EXPECT_EQ(f->denseStates(f), 0u);
  // Asking about something that is not a base names no cells.
  EXPECT_EQ(f->stateType(f, 0xFFFFFFF0u), 0u);
  fso_trans_buf* c = f->getTransX(f);
  EXPECT_EQ(f->firstTransX(f, c, 0xFFFFFFF0u), nullptr);
  f->freeTransX(f, c);
  free_fso_surface(&f);
}

// Random word lists: the packed form gives the rank of std::set, the rank
// of the list transducer, and the prefix rule, for both target widths,
// trie and minimal sources, and the packing of any object through its
// slots (order_fso_tr_d143).
TEST(TrD143, NumberingAgreesWithTheListFormAndASortedSet) {
  vizev_testing::recording_handler rec;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    std::set<std::string> words = random_words(rng, 20 + rng() % 300, 2 + seed % 6, 1 + seed % 9);
    std::vector<std::string> probes = probes_of(rng, words);
    bool minimal = seed % 2 == 0;
    aut_own a = word_automaton(words, minimal);
    tr_l143_own l = numbering(a.get());
    bool is_word;
    for (const std::string& w : words)
      ASSERT_EQ(lookup_tr_l143(w.c_str(), l.get()), expected_rank(words, w, &is_word)) << w;
    for (int wide : {0, 1}) {
      d_int* bases = new_d_int(1);
      trd_own t(tr_l143_to_tr_d143(l.get(), bases, wide));
      ASSERT_TRUE(t);
      EXPECT_TRUE(verify_tr_d143(t.get())) << seed;
      EXPECT_EQ(t->target32 != nullptr, wide == 1 || t->size >= 65536);
      expect_numbering(t.get(), words, probes, "seed " + std::to_string(seed));
      for (const std::string& w : words)
        EXPECT_EQ(lookup_tr_d143(nullptr, w.c_str(), t.get()), lookup_tr_l143(w.c_str(), l.get()));
      // The bases handed back name the states: the start state is base 0.
      EXPECT_EQ(bases->data[0], 0);
      // Both ways: each word's rank walks back to the word in the list form.
      d_string* back = new_d_string(16);
      for (const std::string& w : words) {
        const char* got =
            nb_to_dstring_tr_l143(back, lookup_tr_d143(nullptr, w.c_str(), t.get()), l.get());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), w);
      }
      free_d_string(back);
      free_d_int(bases);
    }
    FSOBJECT* wa = at_l13_fso_wrap(a.get());
    FSOBJECT* wl = tr_l143_fso_wrap(l.get());
    for (FSOBJECT* f : {wa, wl}) {
      trd_own o(order_fso_tr_d143(f, nullptr, static_cast<int>(seed % 2)));
      ASSERT_TRUE(o);
      EXPECT_TRUE(verify_tr_d143(o.get()));
      EXPECT_EQ(o->props->output_space, 1);
      EXPECT_EQ(o->props->functional, FSO_YES);
      EXPECT_EQ(o->props->subsequential[0], FSO_YES);
      expect_numbering(o.get(), words, probes, "order " + std::to_string(seed));
    }
    free_fso_surface(&wa);
    free_fso_surface(&wl);
  }
  EXPECT_EQ(rec.count(), 0u);
}

TEST(TrD143, TargetWidthRule) {
  EXPECT_EQ(wide_targets_tr_d143(65535, 0), 0);
  EXPECT_EQ(wide_targets_tr_d143(65536, 0), 1);  // exactly 65,536 cells
  EXPECT_EQ(wide_targets_tr_d143(70000, 0), 1);
  EXPECT_EQ(wide_targets_tr_d143(256, 1), 1);
  // A chain on byte 2 (markers 0 and 1) places state j at base j and the
  // last, final state (whose final-marker cell must be free) at n: n states
  // make a table of n + 256 cells.
  for (uint32_t n : {65279u, 65280u}) {
    tr_l143_own l(new_tr_l143(n));
    for (uint32_t j = 0; j < n; ++j) add_state_trl143(l.get());
    for (uint32_t j = 0; j + 1 < n; ++j) add_trans_tr_l143(l.get(), j, 2, 1, j + 1);
    l->state[n - 1]->final_value = 5;
    l->props->trimmed = l->props->accessible = FSO_YES;
    trd_own c(tr_l143_to_tr_d143(l.get(), nullptr, 0));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size, n + 256);
    EXPECT_EQ(c->target32 != nullptr, c->size == 65536u) << c->size;
    std::string chain(n - 1, '\x02');
    uint32_t fv = 0;
    EXPECT_EQ(lookup_tr_d143(&fv, chain.c_str(), c.get()), n - 1);
    EXPECT_EQ(fv, 5u);
  }
  // A table beyond 16 bits chooses 32-bit targets by itself and still
  // numbers every word.
  std::mt19937 rng(5);
  std::set<std::string> words = random_words(rng, 20000, 26, 12);
  trd_own t = packed(words, 0);
  ASSERT_TRUE(t);
  ASSERT_GE(t->size, 65536u);
  EXPECT_NE(t->target32, nullptr);
  EXPECT_EQ(t->target16, nullptr);
  uint32_t rank = 0;
  for (const std::string& w : words) ASSERT_EQ(lookup_tr_d143(nullptr, w.c_str(), t.get()), rank++);
  // A small one keeps 16-bit targets unless asked.
  trd_own s = packed({"a", "b"}, 0);
  EXPECT_NE(s->target16, nullptr);
}

TEST(TrD143, TooFewUnusedBytes) {
  vizev_testing::recording_handler rec;
  for (int used : {255, 256}) {
    tr_l143_own l(new_tr_l143(4));
    for (int i = 0; i < 2; ++i) add_state_trl143(l.get());
    for (int x = 0; x < used; ++x) add_trans_tr_l143(l.get(), 0, static_cast<uint32_t>(x), x, 1);
    l->state[1]->final_value = 5;
    rec.clear();
    trd_own t(tr_l143_to_tr_d143(l.get(), nullptr, 0));
    EXPECT_TRUE(rec.saw(MV_ERROR,
                        "The input automaton should have at least one ASCII character not used."));
    // Packing went on; whatever it made stays inside its table.
    ASSERT_TRUE(t);
    for (const char* w : {"a", "ab", "\x01", "\xff\xfe", "zz"}) lookup_tr_d143(nullptr, w, t.get());
    FSOBJECT* f = tr_l143_fso_wrap(l.get());
    rec.clear();
    trd_own o(order_fso_tr_d143(f, nullptr, 0));
    EXPECT_TRUE(
        rec.saw(MV_ERROR, "The input FSOBJECT must have at least one unused ASCII character.\n"));
    ASSERT_TRUE(o);
    for (const char* w : {"a", "ab", "\x01", "\xff\xfe", "zz"}) lookup_tr_d143(nullptr, w, o.get());
    free_fso_surface(&f);
  }
}

TEST(TrD143, CyclicObjectsAreRefused) {
  vizev_testing::recording_handler rec;
  tr_l143_own l(new_tr_l143(4));
  for (int i = 0; i < 2; ++i) add_state_trl143(l.get());
  add_trans_tr_l143(l.get(), 0, 'a', 0, 1);
  add_trans_tr_l143(l.get(), 1, 'b', 0, 0);
  l->state[1]->final_value = 5;
  FSOBJECT* f = tr_l143_fso_wrap(l.get());
  EXPECT_EQ(order_fso_tr_d143(f, nullptr, 1), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "order_fso_tr_d143: the automaton is cyclic\n"));
  free_fso_surface(&f);
}

TEST(TrD143, FilesRoundTrip) {
  std::mt19937 rng(11);
  std::set<std::string> words = random_words(rng, 200, 5, 6);
  for (int wide : {0, 1}) {
    trd_own t = packed(words, wide);
    std::string bytes = body(t.get());
    EXPECT_EQ(load_u32(bytes.data()), 164u);
    EXPECT_EQ(load_u32(bytes.data() + 4), 1u);
    trd_own back = read_back_trd(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(verify_tr_d143(back.get()));
    EXPECT_EQ(body(back.get()), bytes);
    std::vector<std::string> probes = probes_of(rng, words);
    expect_numbering(back.get(), words, probes, "read");

    // Through the object container.
    FSOBJECT* f = tr_d143_fso_wrap(t.get());
    std::string container = memfile([&](FILE* out) { write_fso(out, f); });
    EXPECT_EQ(load_u32(container.data() + 8), 164u);
    EXPECT_EQ(load_u32(container.data() + 12), t->nb_states);
    EXPECT_EQ(load_u32(container.data() + 16), t->nb_transitions);
    EXPECT_EQ(container.substr(20), bytes);
    FILE* in = file_of(container);
    uint32_t first;
    EXPECT_EQ(read_two_u32(in, &first), 543u);
    fso_own g(read_fsobject(in));
    fclose_file(in);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->type, 164u);
    EXPECT_EQ(g->nb_states, t->nb_states);
    auto* gt = static_cast<TR_D143*>(g->underlying);
    expect_numbering(gt, words, probes, "container");
    EXPECT_EQ(memfile([&](FILE* out) { write_fso(out, g.get()); }), container);
    free_fso_surface(&f);
  }
  // An empty record writes and reads back too.
  trd_own e(new_tr_d143());
  std::string bytes = body(e.get());
  trd_own back = read_back_trd(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(body(back.get()), bytes);
}

TEST(TrD143, DamagedFilesAreRefusedOrStayInside) {
  vizev_testing::recording_handler rec;
  std::set<std::string> words = {"ab", "abc", "b", "ba", "c"};
  trd_own t = packed(words, 0);
  std::string bytes = body(t.get());

  std::string wrong = bytes;
  wrong[0] = 7;
  EXPECT_FALSE(read_back_trd(wrong));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown data type."));
  wrong = bytes;
  wrong[4] = 2;
  EXPECT_FALSE(read_back_trd(wrong));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version"));

  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(read_back_trd(bytes.substr(0, n))) << n;

  // A target pointing past the table is refused.
  size_t n = t->size;
  size_t targets = bytes.size() - 2 * n;
  for (uint32_t i = 0; i < n; ++i)
    if (t->check[i] == 'b') {
      std::string bad = bytes;
      uint16_t far = static_cast<uint16_t>(n - 255);
      std::memcpy(&bad[targets + 2 * i], &far, 2);
      rec.clear();
      EXPECT_FALSE(read_back_trd(bad));
      EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect TR_D143 body\n"));
      break;
    }
  // A size the stream cannot hold is refused before anything is allocated.
  std::string huge = bytes;
  size_t size_at = bytes.size() - 7 * n - 4 - 4;
  ASSERT_EQ(load_u32(huge.data() + size_at), n);
  uint32_t big = 0xFFFFFFF0u;
  std::memcpy(&huge[size_at], &big, 4);
  EXPECT_FALSE(read_back_trd(huge));

  std::mt19937 rng(3);
  for (int i = 0; i < 600; ++i) {
    std::string bad = bytes;
    for (int k = 0; k < 1 + i % 3; ++k)
      bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
    trd_own e = read_back_trd(bad);
    if (e) {
      for (const char* w : {"ab", "abc", "b", "ba", "c", "zz", "abcabc", "\x01\x02", ""})
        lookup_tr_d143(nullptr, w, e.get());
      FSOBJECT* f = tr_d143_fso_wrap(e.get());
      assert_struct_fsobject(f);
      free_fso_surface(&f);
    }
  }
}

using fso_test::arena;

TEST(TrD143, ImagesMoveUpAndDown) {
  std::mt19937 rng(21);
  std::set<std::string> words = random_words(rng, 400, 6, 7);
  std::vector<std::string> probes = probes_of(rng, words);
  for (int wide : {0, 1}) {
    trd_own t = packed(words, wide);
    FSOBJECT* f = tr_d143_fso_wrap(t.get());
    uint64_t size = f->serializedSize(f);
    EXPECT_EQ(size, 544 + serialized_size_tr_d143(t.get()));
    arena a(size);
    char* built = a.at(4096);
    ASSERT_EQ(f->serialize(f, built), size);
    for (long shift : {4096L, 0L, -4096L}) {
      std::vector<char> copy(built, built + size);
      char* moved = a.at(static_cast<size_t>(4096 + shift));
      if (shift != 0) std::memcpy(moved, copy.data(), size);
      image_reloc r = make_image_reloc(moved, size, reinterpret_cast<uintptr_t>(built));
      for (bool pool : {false, true}) {
        plmr* p = pool ? new_plmr(4096) : nullptr;
        FSOBJECT* g = offset_pointers_fsobject_with_plmr(moved, &r, p);
        ASSERT_NE(g, nullptr) << shift;
        EXPECT_EQ(g->type, 164u);
        auto* rt = static_cast<TR_D143*>(g->underlying);
        EXPECT_EQ(rt->owner, -1);
        // The arrays are used in place.
        EXPECT_GE(reinterpret_cast<char*>(rt->check), moved);
        EXPECT_LT(reinterpret_cast<char*>(rt->check), moved + size);
        EXPECT_TRUE(verify_tr_d143(rt));
        expect_numbering(rt, words, probes, "image");
        free_fso(g);
        if (p) free_plmr(p);
      }
      if (shift != 0) std::memcpy(built, copy.data(), size);
    }
    free_fso_surface(&f);
  }
}

TEST(TrD143, MappedImagesAndRefusals) {
  vizev_testing::recording_handler rec;
  std::mt19937 rng(8);
  std::set<std::string> words = random_words(rng, 300, 5, 6);
  std::vector<std::string> probes = probes_of(rng, words);
  trd_own t = packed(words, 0);
  FSOBJECT* f = tr_d143_fso_wrap(t.get());
  uint64_t size = f->serializedSize(f);
  arena a(size);
  char* built = a.at(0);
  f->serialize(f, built);
  vizev_testing::temp_dir tmp;
  std::string path = tmp.path("trd143XXXXXX");
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(save_image_buffer(path.c_str(), built, size));
  FSOBJECT* g = get_mmap_fsobject(path.c_str());
  ASSERT_NE(g, nullptr);
  expect_numbering(static_cast<TR_D143*>(g->underlying), words, probes, "mapped");
  free_fso(g);
  EXPECT_EQ(rec.count(), 0u);

  for (uint64_t n : {uint64_t{100}, uint64_t{600}, size / 2, size - 8}) {
    ASSERT_TRUE(save_image_buffer(path.c_str(), built, n));
    rec.clear();
    EXPECT_EQ(get_mmap_fsobject(path.c_str()), nullptr) << n;
    EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE)) << n;
  }
  unlink(path.c_str());

  // A target poked past the table is refused.
  auto* kind = reinterpret_cast<TR_D143*>(built + 544);
  for (uint32_t i = 0; i < t->size; ++i)
    if (t->check[i] != t->empty_marker && t->check[i] != t->final_marker) {
      std::vector<char> bad(built, built + size);
      uint16_t far = static_cast<uint16_t>(t->size - 200);
      char* targets = bad.data() + (reinterpret_cast<char*>(kind->target16) - built);
      std::memcpy(targets + 2 * i, &far, 2);
      image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uintptr_t>(built));
      rec.clear();
      EXPECT_EQ(offset_pointers_fsobject(bad.data(), &r), nullptr);
      EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
      break;
    }
  // Random corruption beyond the object record: refused, or every lookup
  // stays inside the image.
  for (int i = 0; i < 300; ++i) {
    std::vector<char> bad(built, built + size);
    size_t at = 544 + rng() % (i % 2 ? 200 : size - 544);  // the record and header often
    bad[at] ^= static_cast<char>(1 + rng() % 255);
    image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uintptr_t>(built));
    FSOBJECT* h = offset_pointers_fsobject(bad.data(), &r);
    if (h != nullptr) {
      for (size_t k = 0; k < 50; ++k)
        lookup_tr_d143(nullptr, probes[k % probes.size()].c_str(),
                       static_cast<TR_D143*>(h->underlying));
      free_fso(h);
    }
  }
  free_fso_surface(&f);
}

}  // namespace
