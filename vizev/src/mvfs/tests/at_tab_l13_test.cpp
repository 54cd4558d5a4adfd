/*
 * Checks the table form AT_TAB_L13 against the list form AT_L13 it is converted from. The tests
 * build a list automaton, turn it into a table and then query that table directly, through an
 * FSOBJECT wrapper or after a write and read. In the table a state's transitions are a run of
 * 32-bit words, located by offsets[s] and counts[s], with the label in the top byte of a word and
 * the arrival state below it. Other tests cover slots that must refuse to edit, damaged files, the
 * empty automaton and the reference count that wrappers share.
 */
#include "mvfs/at_tab_l13.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using tab_own = std::unique_ptr<AT_TAB_L13, release_as_owner_fn<free_at_tab_l13>>;

aut_own of_words(const std::vector<std::pair<std::string, uint32_t>>& words) {
  aut_own a(init_at_l13(10));
  // State 0 has to exist first, since the paths are all added from it.
  add_state_atl13(a.get());
  for (const auto& [w, type] : words) add_path_tree_atl13(a.get(), 0, w.c_str(), type);
  return a;
}

using fso_test::memfile;

// Reads through a real (unnamed) file, whose size the bounded reader knows.
tab_own read_back_tab(const std::string& bytes) {
  return tab_own(fso_test::read_file_bytes(bytes, read_at_tab_l13));
}

// Reads the i-th 32-bit word in host byte order. The copy avoids an unaligned access, and the
// caller must keep 4 * i + 4 within the string.
uint32_t word32(const std::string& bytes, size_t i) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + 4 * i, 4);
  return v;
}

TEST(AtTabL13, SmallExample) {
  aut_own a = of_words({{"a", 5}, {"ab", 7}});
  tab_own t(at_tab_l13_of_at_l13(a.get()));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->nb_states, 3u);
  EXPECT_EQ(t->nb_words, 2u);
  EXPECT_EQ(t->nb_transitions, 2u);
  // State 0 owns words[0] and state 1 owns words[1]. State 2 has an empty run, whose offset 2
  // equals nb_words, so an offset may be read as a position only when the count is not 0.
  EXPECT_EQ(std::vector<uint32_t>(t->counts, t->counts + 3), (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_EQ(std::vector<uint32_t>(t->offsets, t->offsets + 3), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(lookup_at_tab_l13("a", t.get()), 5u);
  EXPECT_EQ(lookup_at_tab_l13("ab", t.get()), 7u);
  EXPECT_EQ(lookup_at_tab_l13("b", t.get()), MV_NONE);
  EXPECT_EQ(lookup_at_tab_l13("", t.get()), MV_NONE);  // state 0 is not final
  // The walk reaches state 2 after "ab" and finds no transition there for the last letter.
  EXPECT_EQ(lookup_at_tab_l13("abc", t.get()), MV_NONE);

  std::string shown = memfile([&](FILE* f) { EXPECT_EQ(display_at_tab_l13(f, t.get()), 3u); });
  EXPECT_EQ(shown.rfind("AUTOMATON OF TYPE AT_TAB_L13.\n\n---PROPERTIES-----------.\n", 0), 0u);
  // A state prints as [number,type], followed by its transitions as -label->arrival.
  EXPECT_NE(shown.find("\nNUMBER OF STATES  : 3.\n---  STATES  -----------.\n"
                       "(0 : NOT TERMINAL; 5 : TERMINAL)\n[0,0]:-a->1,\n[1,5]:-b->2,\n[2,7]:\n"),
            std::string::npos);
  // The recorder is in place before the check runs, so a count of 0 shows that a sound table
  // passes without any message.
  vizev_testing::recording_handler rec;
  EXPECT_EQ(check_at_tab_l13(t.get()), 1);
  EXPECT_EQ(rec.count(), 0u);
}

// Random dictionaries, as trees and minimized: every word and near miss is
// answered as the list form answers it, and the X interface walks the same
// transitions.
TEST(AtTabL13, AgreesWithListForm) {
  std::mt19937 rng(77);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::pair<std::string, uint32_t>> words;
    std::set<std::string> seen;
    // Fills up to 400 distinct words. There are 21844 strings of 1 to 7 letters over four letters,
    // so the loop does not run dry, and seen keeps a word from getting two different types.
    while (words.size() < 400) {
      std::string w;
      size_t len = 1 + rng() % 7;
      for (size_t i = 0; i < len; ++i) w += static_cast<char>('a' + rng() % 4);
      // Types run from 1 to 9; 0 is left out because it marks a state that is not final.
      if (seen.insert(w).second) words.emplace_back(w, 1 + rng() % 9);
    }
    aut_own a = of_words(words);
    // Odd rounds use the minimized automaton, in which words share suffix states as well as
    // prefixes.
    if (round % 2 == 1) minimize_at_l13(a.get(), 1, nullptr, nullptr);
    tab_own t(at_tab_l13_of_at_l13(a.get()));
    ASSERT_TRUE(t);
    for (const auto& [w, type] : words) {
      // The probes are the word itself, one letter too many, the same with a letter outside a to
      // d, one letter too few (the empty string for a one-letter word), and a word that fails on
      // its first letter.
      for (const std::string& probe : {w, w + "a", w + "e", w.substr(0, w.size() - 1), "e" + w})
        ASSERT_EQ(lookup_at_tab_l13(probe.c_str(), t.get()), lookup_at_l13(probe.c_str(), a.get()))
            << probe;
    }
    // Declared after a and t, so the wrappers are destroyed before the automata they refer to.
    wrap_own lf(at_l13_fso_wrap(a.get()));
    wrap_own tf(at_tab_l13_fso_wrap(t.get()));
    // The two forms have their own transition buffers, so lb may go only to slots of lf and tb
    // only to slots of tf.
    void* lb = FSO_getTransX(lf.get());
    void* tb = FSO_getTransX(tf.get());
    for (uint32_t s = 0; s < a->nb_states; ++s) {
      ASSERT_EQ(tf->stateType(tf.get(), s), lf->stateType(lf.get(), s));
      std::vector<std::pair<uint32_t, uint32_t>> from_list, from_tab;
      for (void* b = lf->firstTransX(lf.get(), lb, s); b; b = lf->nextTransX(lf.get(), b))
        from_list.emplace_back(lf->labelX(lf.get(), b, 0), lf->arrStateX(lf.get(), b));
      for (void* b = tf->firstTransX(tf.get(), tb, s); b; b = tf->nextTransX(tf.get(), b))
        from_tab.emplace_back(tf->labelX(tf.get(), b, 0), tf->arrStateX(tf.get(), b));
      // Comparing the vectors checks the order of the transitions as well as their labels and
      // arrivals.
      ASSERT_EQ(from_tab, from_list) << s;
      // The letter e is on no transition, so both forms must answer null for it in each state.
      for (uint32_t x : {'a', 'b', 'c', 'd', 'e'}) {
        void* l = lf->firstTransLetX(lf.get(), lb, s, x, 0);
        void* b = tf->firstTransLetX(tf.get(), tb, s, x, 0);
        // Either both forms find a transition or neither does; arrivals are compared only when
        // both exist.
        ASSERT_EQ(b == nullptr, l == nullptr);
        if (b != nullptr) {
          ASSERT_EQ(tf->arrStateX(tf.get(), b), lf->arrStateX(lf.get(), l));
        }
      }
    }
    FSO_freeTransX(lf.get(), lb);
    FSO_freeTransX(tf.get(), tb);
  }
}

TEST(AtTabL13, WalksRunsInLabelOrder) {
  aut_own a(init_at_l13(10));
  for (int i = 0; i < 4; ++i) add_state_atl13(a.get());
  // Added out of label order and with x twice, to show that the walk gives x to 1, x to 2 and then
  // y to 3.
  add_trans_atl13(a.get(), 0, 'y', 3);
  add_trans_atl13(a.get(), 0, 'x', 1);
  add_trans_atl13(a.get(), 0, 'x', 2);
  tab_own t(at_tab_l13_of_at_l13(a.get()));
  wrap_own f(at_tab_l13_fso_wrap(t.get()));
  EXPECT_EQ(f->sizeTransX(f.get()), 8u);
  void* b = f->getTransX(f.get());
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (void* h = f->firstTransX(f.get(), b, 0); h; h = f->nextTransX(f.get(), h)) {
    uint32_t label = 0;
    f->labelsX(f.get(), &label, h);
    seen.emplace_back(label, f->arrStateX(f.get(), h));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{'x', 1}, {'x', 2}, {'y', 3}}));
  EXPECT_EQ(f->firstTransX(f.get(), b, 1), nullptr);  // no transitions

  // The letter search places the buffer b itself on the match, which is why arrStateX can then be
  // asked through b. The next call moves b from arrival 1 to arrival 2 and then gives null,
  // although the transition on y is still left in the run.
  ASSERT_NE(f->firstTransLetX(f.get(), b, 0, 'x', 0), nullptr);
  EXPECT_EQ(f->arrStateX(f.get(), b), 1u);
  ASSERT_NE(f->nextTransLetX(f.get(), b, 'x', 0), nullptr);
  EXPECT_EQ(f->arrStateX(f.get(), b), 2u);
  EXPECT_EQ(f->nextTransLetX(f.get(), b, 'x', 0), nullptr);
  EXPECT_EQ(f->firstTransLetX(f.get(), b, 0, 'z', 0), nullptr);
  f->freeTransX(f.get(), b);
}

TEST(AtTabL13, EditingSlotsRefuse) {
  aut_own a = of_words({{"a", 5}, {"ab", 5}});
  tab_own t(at_tab_l13_of_at_l13(a.get()));
  wrap_own f(at_tab_l13_fso_wrap(t.get()));
  FSOBJECT* o = f.get();
  // The printed table serves as a snapshot; it is compared again after all the refused calls.
  std::string before = memfile([&](FILE* out) { display_at_tab_l13(out, t.get()); });
  uint32_t labels[2] = {'a', 0};
  char text[16] = {0};
  void* b = o->getTransX(o);
  // Places b on a real transition, as some of the slots below take a buffer as their argument.
  ASSERT_NE(o->firstTransX(o, b, 0), nullptr);
  // A call returns 0 for a refusal. Slots without a result return a constant 0, so for them only
  // the message tells anything.
  struct row {
    const char* message;
    std::function<uint32_t()> call;
  };
  // The rows keep pointers into these strings, so the strings must outlive them.
  const std::string ni = "Not implemented\n", use = "Use firstTransX() instead\n",
                    obs = "Obsolete function\n";
  const std::vector<row> rows = {
      {ni.c_str(),
       [&] {
         o->setStateType(o, 0, 9);
         return 0u;
       }},
      {ni.c_str(),
       [&] {
         o->setStateNumber(o, 1);
         return 0u;
       }},
      {ni.c_str(),
       [&] {
         o->chgArrStateX(o, b, 2);
         return 0u;
       }},
      {ni.c_str(),
       [&] {
         o->deleteFirstTransX(o, 0);
         return 0u;
       }},
      {ni.c_str(), [&] { return o->deleteTransX(o, 0, b, b) == nullptr ? 0u : 1u; }},
      {ni.c_str(),
       [&] {
         o->chgLabel(o, 1, 'z', 0);
         return 0u;
       }},
      {ni.c_str(),
       [&] {
         o->chgArrState(o, 1, 0);
         return 0u;
       }},
      {ni.c_str(),
       [&] {
         o->clear(o);
         return 0u;
       }},
      {ni.c_str(),
       [&] {
         o->setAlph(o, 0, nullptr);
         return 0u;
       }},
      {use.c_str(), [&] { return static_cast<uint32_t>(o->firstTrans(o, 0)); }},
      {use.c_str(), [&] { return static_cast<uint32_t>(o->nextTrans(o, 1)); }},
      {use.c_str(), [&] { return static_cast<uint32_t>(o->firstTransLet(o, 0, 'a')); }},
      {use.c_str(), [&] { return static_cast<uint32_t>(o->nextTransLet(o, 'a', 0, 1)); }},
      {use.c_str(), [&] { return o->label(o, 1, 0); }},
      {use.c_str(), [&] { return o->labels(o, labels, 1); }},
      {use.c_str(),
       [&] {
         o->vlabel(text, o, 'a', 0);
         return 0u;
       }},
      {use.c_str(), [&] { return o->arrState(o, 1); }},
      {use.c_str(), [&] { return o->addState(o); }},
      {use.c_str(), [&] { return o->adjustStateSize(o, 100); }},
      {use.c_str(), [&] { return o->addTrans(o, 0, labels, 1); }},
      {obs.c_str(),
       [&] {
         o->deleteFirstTrans(o, 0);
         return 0u;
       }},
      {obs.c_str(),
       [&] {
         o->deleteTrans(o, 0, 0, 1);
         return 0u;
       }},
  };
  vizev_testing::recording_handler rec;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Without this, the message of an earlier row with the same text would satisfy the check.
    rec.clear();
    EXPECT_EQ(rows[i].call(), 0u) << i;
    EXPECT_TRUE(rec.saw(MV_ERROR, rows[i].message)) << i;
  }
  o->freeTransX(o, b);
  EXPECT_EQ(memfile([&](FILE* out) { display_at_tab_l13(out, t.get()); }), before);
  EXPECT_EQ(o->nb_states, 3u);
  EXPECT_EQ(o->init_new_fso, nullptr);
  EXPECT_EQ(o->spaceDim(o), 1u);
  EXPECT_EQ(o->denseStates(o), 1u);
  EXPECT_EQ(o->hasProp(o, 0), 0u);
  EXPECT_EQ(o->epsilon(o), MV_NONE);
  ASSERT_NE(o->getAlph(o, 0), nullptr);
  EXPECT_EQ(o->getAlph(o, 0), o->getAlph(o, 0));  // cached
}

// write -> read under both layouts of the properties record that the
// compatibility date selects; the file starts 147, 2, 106, 89.
TEST(AtTabL13, FileRoundTripUnderBothDates) {
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, uint32_t>> words;
  for (int i = 0; i < 300; ++i) {
    std::string w;
    // The length is drawn once, in the loop's initializer, and not again on each pass.
    for (size_t k = 0, len = 1 + rng() % 6; k < len; ++k) w += static_cast<char>('a' + rng() % 6);
    // Words may repeat here. They all get type 5, so a repeat cannot change what a lookup should
    // return.
    words.emplace_back(w, 5);
  }
  aut_own a = of_words(words);
  minimize_at_l13(a.get(), 1, nullptr, nullptr);
  tab_own t(at_tab_l13_of_at_l13(a.get()));
  // The date is global and outlives this test, so it is saved here and put back after the loop.
  const uint32_t saved_date = get_compatibility_date();
  std::vector<size_t> sizes;
  // The order matters: sizes[0] belongs to date 0, the current layout, and sizes[1] to the older
  // one, as the last check assumes.
  for (uint32_t date : {0u, 20040101u}) {
    set_compatibility_date(date);
    std::string bytes = memfile([&](FILE* f) { EXPECT_EQ(write_at_tab_l13(f, t.get()), 1); });
    sizes.push_back(bytes.size());
    EXPECT_EQ(word32(bytes, 0), AT_TAB_L13_TAG);
    EXPECT_EQ(word32(bytes, 1), 2u);
    EXPECT_EQ(word32(bytes, 2), 106u);
    EXPECT_EQ(word32(bytes, 3), 89u);
    // Read while the date used for writing is still set, so that both sides agree on the layout of
    // the properties.
    tab_own r = read_back_tab(bytes);
    ASSERT_TRUE(r) << date;
    ASSERT_EQ(r->nb_states, t->nb_states);
    ASSERT_EQ(r->nb_words, t->nb_words);
    // The element count is widened before the multiplication, so the byte length cannot wrap at 32
    // bits.
    auto same = [](const uint32_t* x, const uint32_t* y, uint32_t n) {
      return std::memcmp(x, y, size_t{n} * 4) == 0;
    };
    EXPECT_TRUE(same(r->types, t->types, t->nb_states));
    EXPECT_TRUE(same(r->counts, t->counts, t->nb_states));
    EXPECT_TRUE(same(r->offsets, t->offsets, t->nb_states));
    EXPECT_TRUE(same(r->words, t->words, t->nb_words));
    for (const auto& [w, type] : words) ASSERT_EQ(lookup_at_tab_l13(w.c_str(), r.get()), 5u);

    // Through the finite-state object: the write slot puts the tag first.
    wrap_own f(at_tab_l13_fso_wrap(t.get()));
    std::string obj = memfile([&](FILE* out) { EXPECT_EQ(f->write(f.get(), out), 1); });
    EXPECT_EQ(word32(obj, 0), AT_TAB_L13_TAG);
    EXPECT_EQ(obj.substr(4), bytes);
    // The bytes of write_at_tab_l13 begin with the tag too, so obj holds it twice. The read slot
    // starts after the first one, hence the skip of 4 bytes. The stream reads from obj directly,
    // so obj must stay alive and unchanged until fclose.
    FILE* in = fmemopen(obj.data() + 4, obj.size() - 4, "rb");
    fso_own g(new_at_tab_l13_fso());
    EXPECT_EQ(g->read(g.get(), in), 1);
    fclose(in);
    EXPECT_EQ(g->nb_states, t->nb_states);
    EXPECT_EQ(g->nb_transitions, t->nb_transitions);
    EXPECT_EQ(g->type, AT_TAB_L13_TAG);
    EXPECT_EQ(g->stateType(g.get(), 0), t->types[0]);
  }
  set_compatibility_date(saved_date);
  EXPECT_GT(sizes[0], sizes[1]);  // the current layout carries the anchor block
}

TEST(AtTabL13, ReaderRefusesBadBodies) {
  aut_own a = of_words({{"a", 5}, {"ab", 6}, {"b", 7}});
  tab_own t(at_tab_l13_of_at_l13(a.get()));
  const std::string good = memfile([&](FILE* f) { write_at_tab_l13(f, t.get()); });
  const size_t n = t->nb_states, w = t->nb_words;
  // Byte offsets counted from the end (the properties hold one byte per
  // band, so the words after them are not 4-aligned in the file).
  const size_t words_at = good.size() - 4 * w;
  // Before the words come their count (4 bytes) and three arrays of n entries (12 * n bytes),
  // starting with counts and offsets. With n = 4 and w = 3, the words start 12 bytes from the end,
  // counts 64 and offsets 48.
  const size_t counts_at = words_at - 4 - 12 * n, offsets_at = counts_at + 4 * n;
  auto at = [&](size_t off) {
    uint32_t v;
    std::memcpy(&v, good.data() + off, 4);
    return v;
  };
  // Confirms the computed positions on the good file first; otherwise a poke could hit another
  // field and be refused for the wrong reason.
  ASSERT_EQ(at(counts_at - 8), n);
  ASSERT_EQ(at(counts_at - 4), w);
  ASSERT_EQ(at(words_at - 4), w);
  ASSERT_EQ(at(offsets_at + 4), t->offsets[1]);
  // Returns a changed copy, so good stays intact for the cases that follow.
  auto poke = [&](size_t off, uint32_t value) {
    std::string b = good;
    std::memcpy(b.data() + off, &value, 4);
    return b;
  };
  vizev_testing::recording_handler rec;
  // The tag and the version are checked before the body and have messages of their own, which
  // quote the value found.
  EXPECT_EQ(read_back_tab(poke(0, 146)), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type (146)\n"));
  EXPECT_EQ(read_back_tab(poke(4, 1)), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (1)\n"));
  const std::string body = "Incorrect AT_TAB_L13 body\n";
  struct row {
    const char* what;
    std::string bytes;
  };
  // Each row breaks one rule that ties the fields together. The file has 4 states and 3 words, so
  // a word count of 4, a transition count of 2, a run of 4 words and an arrival at state 4 each
  // miss by just one.
  const row rows[] = {
      {"states beyond the stream", poke(counts_at - 8, 0x01000000u)},
      {"word count differs", poke(words_at - 4, static_cast<uint32_t>(w + 1))},
      {"transition count differs", poke(counts_at - 4, static_cast<uint32_t>(w - 1))},
      {"run past the words", poke(counts_at, static_cast<uint32_t>(w + 1))},
      {"offset past the words", poke(offsets_at + 4, 0xFFFFFFF0u)},
      {"arrival not a state", poke(words_at, (uint32_t{'a'} << 24) | static_cast<uint32_t>(n))},
  };
  for (const row& r : rows) {
    rec.clear();
    EXPECT_EQ(read_back_tab(r.bytes), nullptr) << r.what;
    EXPECT_TRUE(rec.saw(MV_ERROR, body)) << r.what;
  }
  // Every truncation is refused; every single-byte change is refused or
  // reads a table whose lookups stay inside it.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(read_back_tab(good.substr(0, cut)), nullptr);
  // None of the three masks is 0, so the byte really changes: in its lowest bit, its highest bit
  // or all bits.
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t x : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::string b = good;
      b[i] = static_cast<char>(b[i] ^ x);
      if (tab_own r = read_back_tab(b)) {
        for (const char* probe : {"a", "ab", "b", "ba", "abab", ""})
          lookup_at_tab_l13(probe, r.get());
      }
    }
  // The untouched bytes still read, so the refusals above come from the changes and not from the
  // file or the reader's state.
  tab_own ok = read_back_tab(good);
  ASSERT_TRUE(ok);
  EXPECT_EQ(lookup_at_tab_l13("b", ok.get()), 7u);
}

TEST(AtTabL13, EmptyAutomaton) {
  // No state is added, not even state 0, so a lookup has to answer without reading a type, and the
  // file holds arrays of length 0.
  aut_own a(init_at_l13(4));
  tab_own t(at_tab_l13_of_at_l13(a.get()));
  ASSERT_TRUE(t);
  EXPECT_EQ(lookup_at_tab_l13("", t.get()), MV_NONE);
  tab_own r = read_back_tab(memfile([&](FILE* f) { write_at_tab_l13(f, t.get()); }));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->nb_states, 0u);
  EXPECT_EQ(lookup_at_tab_l13("a", r.get()), MV_NONE);
}

TEST(AtTabL13, ReferencesAreReleased) {
  aut_own a = of_words({{"x", 5}});
  // a is built before the counting starts and outlives it, so its blocks do not appear in the
  // final count.
  vizev_testing::failing_allocator counting(0);
  {
    AT_TAB_L13* t = at_tab_l13_of_at_l13(a.get());
    FSOBJECT* f = at_tab_l13_fso_wrap(t);
    // The first wrapper brings the count to 1 and the second to 2: the count is the number of
    // wrappers, and the plain pointer t is not a holder of its own.
    EXPECT_EQ(t->refcount, 1);
    FSOBJECT* g = at_tab_l13_fso_wrap(t);
    EXPECT_EQ(t->refcount, 2);
    free_fso_surface(&g);  // drops one count of the table, frees the record
    EXPECT_EQ(t->refcount, 1);
    // Asking for the alphabet makes the wrapper create and keep one, so the release below has it
    // to free as well.
    EXPECT_EQ(f->getAlph(f, 0) != nullptr, true);
    free_fso(f);  // the last holder frees the table and the cached alphabet
  }
  {
    AT_TAB_L13* t = at_tab_l13_of_at_l13(a.get());
    FSOBJECT* f = at_tab_l13_fso_wrap(t);
    // The destroy slot alone must release the wrapper and, as this is the only holder, the table
    // with it.
    f->destroy(f);
  }
  EXPECT_EQ(counting.live_blocks(), 0);
}

}  // namespace
