/*
 * Tests TR_L143 mainly as a numbering of a word list: word_automaton builds an automaton,
 * numbering turns it into a transducer whose integer outputs add up to each word's rank, and
 * word_of goes from rank to word. Other tests cover sorted insertion, the packed cells, reference
 * counts, the file body and the FSOBJECT wrapper. Files are checked by writing, reading and
 * writing again, then comparing bytes. A recording_handler must exist before the call whose
 * messages it is to catch. Where a wrapper and a tr_own share a transducer, the test first takes a
 * reference of its own.
 */
#include "mvfs/tr_l143.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/at_l13_words.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using tr_own = std::unique_ptr<TR_L143, free_fn<destroy_tr_l143>>;
using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using str_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Each word ends in a state of type 5. Words may come in any order, since ranks are later read
// from the sorted arcs and not from the order of insertion.
aut_own word_automaton(const std::vector<std::string>& words) {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const std::string& w : words) add_path_tree_atl13(a.get(), 0, w.c_str(), 5);
  return a;
}

// The transducer starts with no slots, so the conversion has to make its own room. A refusal is
// recorded here as a test failure, and the caller still gets the object.
tr_own numbering(AT_L13* a) {
  tr_own t(new_tr_l143(0));
  EXPECT_EQ(tr_l143_from_at_l13(t.get(), a), 1);
  return t;
}

using fso_test::memfile;

// Reads from an unnamed temporary file, so that the reader knows the size
// (as it does for resource files).
TR_L143* read_bytes(const std::string& bytes) {
  return fso_test::read_file_bytes(bytes, read_tr_l143);
}

std::string word_of(const TR_L143* t, uint32_t rank) {
  str_own s(new_d_string(1));  // small, so the word grows the buffer
  const char* w = nb_to_dstring_tr_l143(s.get(), rank, t);
  // A refused rank gives null, which is turned into a marker string so that callers can compare it
  // like a word.
  return w != nullptr ? std::string(w) : std::string("<null>");
}

TEST(TrL143, NumbersThreeWords) {
  vizev_testing::recording_handler rec;
  aut_own a = word_automaton({"a", "ab", "b"});
  tr_own t = numbering(a.get());
  EXPECT_EQ(t->output_kind, TR_L143_OUT_INT);
  EXPECT_EQ(t->props->output_space, 1);
  EXPECT_EQ(t->props->functional, FSO_YES);
  EXPECT_EQ(t->props->ambiguous_transducer, FSO_NO);
  EXPECT_EQ(t->props->subsequential[0], FSO_YES);
  // Ranks are sums along the path: the arcs out of state 0 write 0 for a and 2 for b, and the b
  // after a writes 1. So "ab" is 0 + 1 = 1 and "b" is 2.
  EXPECT_EQ(lookup_tr_l143("a", t.get()), 0u);
  EXPECT_EQ(lookup_tr_l143("ab", t.get()), 1u);
  EXPECT_EQ(lookup_tr_l143("b", t.get()), 2u);
  EXPECT_EQ(lookup_tr_l143("ab\r\n", t.get()), 1u);  // line ends are not part of the text
  EXPECT_EQ(lookup_tr_l143("", t.get()), MV_NONE);
  EXPECT_EQ(lookup_tr_l143("ba", t.get()), MV_NONE);
  EXPECT_EQ(word_of(t.get(), 2), "b");
  EXPECT_EQ(word_of(t.get(), 0), "a");
  // Up to here nothing was reported, so a word that is not found gives MV_NONE quietly and is not
  // treated as an error.
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(word_of(t.get(), 3), "<null>");
  // For rank 3 the walk takes the arc b, which uses up 2 and leads to state 3. That state has no
  // arcs to spend the remaining 1 on, hence the message.
  EXPECT_TRUE(rec.saw(MV_ERROR, "The remain (1) is inconsistent with the state 3"));
  EXPECT_EQ(verify_tr_l143(t.get()), 1);
}

TEST(TrL143, EmptyWordHasRankZero) {
  aut_own a = word_automaton({"", "x", "xy"});
  // Marks the start state as final so that the empty word counts. It takes rank 0 and moves "x" to
  // 1 and "xy" to 2.
  a->state[0]->type = 5;
  tr_own t = numbering(a.get());
  EXPECT_EQ(lookup_tr_l143("", t.get()), 0u);
  EXPECT_EQ(lookup_tr_l143("x", t.get()), 1u);
  EXPECT_EQ(word_of(t.get(), 0), "");
  EXPECT_EQ(word_of(t.get(), 2), "xy");
}

// Ranks against std::set order and the automaton's own rank function, on
// a tree and on its minimized form (shared states).
TEST(TrL143, RanksMatchReferenceOnRandomLists) {
  uint32_t seed = 20261217;
  // VIZEV_SEED replaces the fixed seed, and the trace below prints the seed in use, so a failing
  // run can be repeated.
  if (const char* e = getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(strtoul(e, nullptr, 10));
  std::mt19937 rng(seed);
  for (int round = 0; round < 20; ++round) {
    std::set<std::string> words;
    int n = 1 + static_cast<int>(rng() % 60);
    // Duplicates are drawn again until the set holds n words. The loop can end because there are
    // 1092 words of one to six letters over three letters and n is at most 60.
    while (static_cast<int>(words.size()) < n) {
      std::string w;
      int len = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < len; ++i) w += static_cast<char>('a' + rng() % 3);
      words.insert(w);
    }
    aut_own a = word_automaton({words.begin(), words.end()});
    for (int minimized = 0; minimized < 2; ++minimized) {
      SCOPED_TRACE(testing::Message()
                   << "seed " << seed << " round " << round << " min " << minimized);
      if (minimized) {
        minimize_at_l13(a.get(), 1, nullptr, nullptr);
        // The flag is set again by hand after the minimization, because numbering works only on an
        // automaton marked acyclic.
        a->props->acyclic = FSO_YES;
      }
      tr_own t = numbering(a.get());
      ASSERT_EQ(verify_tr_l143(t.get()), 1);
      // Holds the number of words that can be completed from each state. word_of_rank_at_l13 uses
      // it to find a word by rank in the automaton itself, as a second opinion on the transducer.
      std::unique_ptr<d_int, free_fn<free_d_int>> counts(new_d_int(a->nb_states + 1));
      ASSERT_EQ(count_words_per_state_at_l13(counts.get(), a.get()), 1);
      str_own ref(new_d_string(10));
      uint32_t rank = 0;
      for (const std::string& w : words) {
        ASSERT_EQ(lookup_tr_l143(w.c_str(), t.get()), rank) << w;
        ASSERT_EQ(word_of(t.get(), rank), w);
        ASSERT_EQ(word_of_rank_at_l13(ref.get(), rank, a.get(), counts.get()), 1);
        ASSERT_STREQ(get_d_string(ref.get()), w.c_str());
        // Adds one letter to a known word. It must be refused unless the longer word is in the
        // list too, which catches states wrongly shared or wrongly final.
        EXPECT_EQ(lookup_tr_l143((w + "c").c_str(), t.get()) == MV_NONE, words.count(w + "c") == 0);
        ++rank;
      }
    }
  }
}

TEST(TrL143, RefusesAutomatonNotMarkedAcyclic) {
  vizev_testing::recording_handler rec;
  aut_own a = word_automaton({"ab"});
  tr_own t(new_tr_l143(0));
  // One state is put in beforehand so that a refused conversion can be told from one that emptied
  // or refilled the transducer.
  add_state_trl143(t.get());
  for (uint8_t flag : {FSO_NO, FSO_UNKNOWN}) {
    a->props->acyclic = flag;
    EXPECT_EQ(tr_l143_from_at_l13(t.get(), a.get()), 0);
    EXPECT_TRUE(rec.saw(MV_WARNING, "The input automaton should be acyclic.\n"));
    EXPECT_EQ(t->nb_states, 1u);  // untouched
  }
}

TEST(TrL143, TransitionsSortedAndDeduplicated) {
  tr_own t(new_tr_l143(0));
  EXPECT_EQ(t->capacity, 0u);
  EXPECT_EQ(add_state_trl143(t.get()), 1u);
  // The first addition to a table without slots grows it to 10, and the next additions use that
  // room.
  EXPECT_EQ(t->capacity, 10u);
  add_state_trl143(t.get());
  t->state[1]->final_value = 5;
  tr_l143_cell* first = add_trans_tr_l143(t.get(), 0, 'b', 7, 1);
  // A full duplicate gives back the existing cell and leaves the count alone, so callers cannot
  // take a non-null result as proof of a new transition.
  EXPECT_EQ(add_trans_tr_l143(t.get(), 0, 'b', 7, 1), first);  // same key and target
  EXPECT_EQ(t->nb_transitions, 1u);
  add_trans_tr_l143(t.get(), 0, 'b', 3, 1);
  add_trans_tr_l143(t.get(), 0, 'b', -1, 1);  // sorts after every non-negative output
  add_trans_tr_l143(t.get(), 0, 'a', 9, 1);
  add_trans_tr_l143(t.get(), 0, 'b', 7, 0);  // same key, other target: after the first
  std::vector<std::string> got;
  for (tr_l143_cell* c = t->state[0]->first; c; c = c->next)
    got.push_back(std::string(1, static_cast<char>(label_tr_l143_cell(c))) + "," +
                  std::to_string(c->output) + "->" + std::to_string(arr_state_tr_l143_cell(c)));
  // Cells are ordered by label, then by output compared as unsigned, which puts -1 last. Equal
  // keys with different targets stay in order of insertion, so 7->1 comes before 7->0.
  EXPECT_EQ(got, (std::vector<std::string>{"a,9->1", "b,3->1", "b,7->1", "b,7->0", "b,-1->1"}));
  EXPECT_EQ(t->nb_transitions, 5u);
  EXPECT_EQ(lookup_tr_l143("b", t.get()), 3u);  // the first 'b'
  EXPECT_EQ(verify_tr_l143(t.get()), 1);
}

TEST(TrL143, Cells) {
  tr_l143_cell* list = nullptr;
  // A cell packs the label into the top 8 bits and the target into the low 24. 16777216 + 5
  // therefore keeps only the 5, and changing one part must leave the other as it was.
  push_tr_l143_cell(&list, 'x', 4, 16777216u + 5, nullptr);
  EXPECT_EQ(arr_state_tr_l143_cell(list), 5u);  // 24-bit states
  EXPECT_EQ(label_tr_l143_cell(list), uint32_t{'x'});
  EXPECT_EQ(set_arr_state_tr_l143_cell(list, 16777216u + 9), uint32_t{'x'} << 24);
  EXPECT_EQ(arr_state_tr_l143_cell(list), 9u);
  set_label_tr_l143_cell(list, 'y');
  EXPECT_EQ(label_tr_l143_cell(list), uint32_t{'y'});
  EXPECT_EQ(arr_state_tr_l143_cell(list), 9u);
  EXPECT_EQ(compare_tr_l143_cell(list, 'y', 4), 0);
  EXPECT_EQ(compare_tr_l143_cell(list, 'y', 3), 1);
  // The label decides first: 'y' against 'x' gives 1, however large the other output is.
  EXPECT_EQ(compare_tr_l143_cell(list, 'x', 100), 1);
  EXPECT_EQ(compare_tr_l143_cell(list, 'y', -1), -1);  // negative outputs sort last
  // The copy of y goes in front of y and z in front of both, so the list is z, y, y before the
  // reversal and y, y, z after it.
  push_copy_tr_l143_cell(&list, list, nullptr);
  push_tr_l143_cell(&list, 'z', 1, 2, nullptr);
  EXPECT_EQ(reverse_tr_l143_cells(&list), nullptr);
  EXPECT_EQ(label_tr_l143_cell(list), uint32_t{'y'});
  EXPECT_EQ(label_tr_l143_cell(list->next->next), uint32_t{'z'});
  free_tr_l143_cells(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(TrL143, StateLimitIsAnErrorNotATruncation) {
  vizev_testing::recording_handler rec;
  tr_own t(new_tr_l143(0));
  add_state_trl143(t.get());
  // The highest target that fits is 16777215. Packed into 24 bits, 16777216 would turn into state
  // 0, so it has to be refused before a cell is made.
  EXPECT_EQ(add_trans_tr_l143(t.get(), 0, 'a', 0, TR_L143_MAX_STATES), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Target state 16777216 does not fit in a TR_L143 transition\n"));
  EXPECT_EQ(t->nb_transitions, 0u);
  // Pretend the table is full (no state beyond the first is touched).
  t->nb_states = TR_L143_MAX_STATES;
  EXPECT_EQ(add_state_trl143(t.get()), TR_L143_MAX_STATES);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "The number of states in a single automaton is bounded by "
                      "MAX_TR_L143_STATES=16777216, it is thus impossible to add a new state.\n"));
  // The true count must be back before t is destroyed, as the table holds one real state.
  t->nb_states = 1;
}

TEST(TrL143, ReleaseRules) {
  TR_L143* t = new_tr_l143(3);
  t->refcount = 2;
  t->owner = 7;
  // A release counts only when the caller passes the owner's number, here 7. The second matching
  // call takes the count from 1 to 0 and frees the transducer, so t must not be used after it.
  free_tr_l143(t, 1);  // another owner: nothing
  EXPECT_EQ(t->refcount, 2);
  free_tr_l143(t, 7);
  EXPECT_EQ(t->refcount, 1);
  free_tr_l143(t, 7);  // freed
  tr_own c(new_tr_l143(4));
  alph_o* a = new_alp_ascii_alph_o('0');
  a->refcount = 1;
  c->output_alph = a;
  c->output_kind = TR_L143_OUT_ALPH;
  // The new transducer shares the alphabet instead of copying it, which is why the alphabet's
  // count goes from 1 to 2.
  tr_own like(new_tr_l143_like(c.get(), 1));
  EXPECT_EQ(like->output_alph, a);
  EXPECT_EQ(like->capacity, 4u);
  EXPECT_EQ(a->refcount, 2);
  EXPECT_EQ(new_tr_l143_like(c.get(), 0), nullptr);
  // Taken out of the unique_ptr because free_tr_l143 does the freeing here. Releasing the
  // transducer must also give back its hold on the alphabet.
  free_tr_l143(like.release(), 0);
  EXPECT_EQ(a->refcount, 1);
}

// ---- files ----

tr_own sample_with_rho() {
  // The sorted words a, ab, b, ba get ranks 0 to 3. Together with the rho entries this gives the
  // file tests a body with more in it than states and transitions.
  aut_own a = word_automaton({"a", "ab", "b", "ba"});
  tr_own t = numbering(a.get());
  add_rho_tr_l143(t.get(), 1, 1, 42);
  add_rho_tr_l143(t.get(), 1, 1, 43);
  // New values go to the front and a repeated one is dropped, so this list ends up as 43, 42.
  add_rho_tr_l143(t.get(), 1, 1, 42);  // already there
  add_rho_tr_l143(t.get(), 0, 0, 9);
  return t;
}

TEST(TrL143, BodyRoundTripIsByteExact) {
  tr_own t = sample_with_rho();
  std::string bytes = memfile([&](FILE* f) { EXPECT_EQ(write_tr_l143(f, t.get()), 1); });
  tr_own back(read_bytes(bytes));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(verify_tr_l143(back.get()), 1);
  EXPECT_EQ(back->nb_states, t->nb_states);
  EXPECT_EQ(back->capacity, t->capacity);
  EXPECT_EQ(back->rho[1][1]->value, 43u);  // newest first, kept in file order
  EXPECT_EQ(back->rho[1][1]->next->value, 42u);
  EXPECT_EQ(lookup_tr_l143("ba", back.get()), 3u);
  // Writing the copy again and comparing all the bytes also catches a lost field that none of the
  // checks above looks at.
  EXPECT_EQ(memfile([&](FILE* f) { write_tr_l143(f, back.get()); }), bytes);
}

TEST(TrL143, AlphabetOutputRoundTrip) {
  tr_own t(new_tr_l143(2));
  add_state_trl143(t.get());
  add_state_trl143(t.get());
  t->state[1]->final_value = 5;
  add_trans_tr_l143(t.get(), 0, 'a', 'z', 1);
  t->output_kind = TR_L143_OUT_ALPH;
  t->output_alph = new_alp_ascii_alph_o('0');
  // The field is set directly, so the transducer's own reference has to be counted by hand.
  ++t->output_alph->refcount;
  std::string bytes = memfile([&](FILE* f) { write_tr_l143(f, t.get()); });
  tr_own back(read_bytes(bytes));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->output_alph, nullptr);
  EXPECT_EQ(back->output_alph->tag, ALPH_TAG_CHAR);
  EXPECT_EQ(memfile([&](FILE* f) { write_tr_l143(f, back.get()); }), bytes);
}

TEST(TrL143, ContainerRoundTripThroughTheObject) {
  tr_own t = sample_with_rho();
  // Wrapping adds a second reference, which free_fso gives back. Without this first one, free_fso
  // would free the transducer and tr_own would then free it again.
  t->refcount = 1;  // the test's own hold
  FSOBJECT* f = tr_l143_fso_wrap(t.get());
  std::string bytes = memfile([&](FILE* s) { write_fso(s, f); });
  free_fso(f);  // the transducer stays: t holds it
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(load_u32(bytes.data()), 106u);
  EXPECT_EQ(load_u32(bytes.data() + 4), 543u);
  EXPECT_EQ(load_u32(bytes.data() + 8), 154u);
  EXPECT_EQ(load_u32(bytes.data() + 12), 106u);
  EXPECT_EQ(load_u32(bytes.data() + 16), 154u);
  // Read back with the kind's own read slot, and through the registry when
  // the kind is registered.
  std::string body = bytes.substr(12);
  // fmemopen works directly on the string's memory, so `body` has to stay alive and unchanged
  // until the stream is closed.
  FILE* in = fmemopen(body.data(), body.size(), "rb");
  FSOBJECT* g = new_tr_l143_fso();
  ASSERT_EQ(g->read(g, in), 1);
  fclose_file(in);
  EXPECT_EQ(g->deleteTransX, nullptr);  // only the wrapper fills them
  EXPECT_EQ(g->nb_states, t->nb_states);
  EXPECT_EQ(memfile([&](FILE* s) { write_fso(s, g); }), bytes);
  free_fso(g);
  if (find_fso_kind(TR_L143_TAG) != nullptr) {
    FILE* in2 = fmemopen(bytes.data(), bytes.size(), "rb");
    uint32_t first = 0;
    // Takes the first 8 bytes, puts the first number in `first` and returns the second.
    // read_fsobject then starts at the word 154 at offset 8.
    EXPECT_EQ(read_two_u32(in2, &first), 543u);
    FSOBJECT* h = read_fsobject(in2);
    fclose_file(in2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(memfile([&](FILE* s) { write_fso(s, h); }), bytes);
    free_fso(h);
  }
}

TEST(TrL143, RefusesToWriteTheTerminatorWord) {
  vizev_testing::recording_handler rec;
  tr_own t(new_tr_l143(0));
  add_state_trl143(t.get());
  // Label 5 and target 16113921 pack into 5 * 16777216 + 16113921 = 100000001, the word the writer
  // refuses as a cell. The target need not exist: adding a transition accepts it although there is
  // just one state. The refusal comes before a single byte is written.
  ASSERT_NE(add_trans_tr_l143(t.get(), 0, 5, 0, 16113921), nullptr);
  std::string bytes = memfile([&](FILE* f) { EXPECT_EQ(write_tr_l143(f, t.get()), 0); });
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

// Truncation at every offset and a change of every byte: a defined refusal
// or a transducer that passes its structural check, never a stray read.
TEST(TrL143, ReaderRefusesDamagedBodies) {
  vizev_testing::recording_handler rec;
  tr_own t = sample_with_rho();
  std::string bytes = memfile([&](FILE* f) { write_tr_l143(f, t.get()); });
  // n stops short of the full size, so each body tried here is a proper prefix, and none of them
  // may be accepted.
  for (size_t n = 0; n < bytes.size(); ++n) {
    TR_L143* r = read_bytes(bytes.substr(0, n));
    EXPECT_EQ(r, nullptr) << n;
    destroy_tr_l143(r);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Per byte this adds one, flips the top bit and subtracts one (0xFF wraps round), so small and
    // large shifts of counts, labels and targets are tried.
    for (uint8_t delta : {1, 0x80, 0xFF}) {
      std::string bad = bytes;
      bad[i] = static_cast<char>(static_cast<uint8_t>(bad[i]) + delta);
      TR_L143* r = read_bytes(bad);
      // A changed byte may still leave a well-formed body, so acceptance is allowed. What must
      // hold then is that the state count fits the table and each target is an existing state,
      // which the lookup relies on.
      if (r != nullptr) {
        EXPECT_LE(r->nb_states, r->capacity);
        for (uint32_t s = 0; s < r->nb_states; ++s)
          for (tr_l143_cell* c = r->state[s]->first; c; c = c->next)
            EXPECT_LT(arr_state_tr_l143_cell(c), r->nb_states);
        lookup_tr_l143("ab", r);
      }
      destroy_tr_l143(r);
    }
  }
  EXPECT_GT(rec.count(), 0u);
  // A STRING output band without its dictionary is refused.
  rec.clear();
  std::string str = bytes;
  // In this body the output kind is the last u32. Overwriting it alone claims string outputs for a
  // body that brings no dictionary.
  size_t kind_at = str.size() - 4;
  store_u32(str.data() + kind_at, TR_L143_OUT_STRING);
  EXPECT_EQ(read_bytes(str), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect type\n"));
}

// STRING outputs: ids of the transducer's own string dictionary, written and
// read inside its body.
TEST(TrL143, StringOutputBand) {
  vizev_testing::recording_handler rec;
  // Kept as a plain pointer because tr_own would release it with destroy_tr_l143, which warns when
  // there is a dictionary. free_tr_l143 further down is the release that drops the dictionary's
  // reference.
  TR_L143* t = new_tr_l143(4);
  ALP_DIC_D143* d = new_alp_dic_d143(10);
  ++d->refcount;
  t->output_kind = TR_L143_OUT_STRING;
  t->output_dic = d;
  // The ids returned here become the outputs of the arcs. They mean something only together with
  // this dictionary, so it has to travel in the same body.
  uint32_t x = in_add_alp_dic_d143(nullptr, "ex", d);
  uint32_t y = in_add_alp_dic_d143(nullptr, "why", d);
  add_state_trl143(t);
  add_state_trl143(t);
  add_state_trl143(t);
  add_trans_tr_l143(t, 0, 'a', static_cast<int32_t>(x), 1);
  add_trans_tr_l143(t, 1, 'b', static_cast<int32_t>(y), 2);
  t->state[2]->final_value = 5;
  EXPECT_GE(size_tr_l143(t), size_alp_dic_d143(d));

  std::string bytes = memfile([&](FILE* f) { write_tr_l143(f, t); });
  TR_L143* r = read_bytes(bytes);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->output_dic, nullptr);
  EXPECT_EQ(r->output_kind, TR_L143_OUT_STRING);
  // The id must be the same after reading, or the outputs stored in the cells would point to other
  // strings.
  EXPECT_EQ(find_alp_dic_d143(nullptr, "why", r->output_dic, nullptr), y);
  EXPECT_EQ(memfile([&](FILE* f) { write_tr_l143(f, r); }), bytes);
  std::string text = memfile([&](FILE* f) { display_tr_l143(f, r, 1); });
  EXPECT_NE(text.find("[0,0]:-a,ex->1,"), std::string::npos) << text;
  EXPECT_NE(text.find("[1,0]:-b,why->2,"), std::string::npos) << text;

  // Band 1 of the object is the dictionary's STRING alphabet.
  FSOBJECT* f = tr_l143_fso_wrap(r);
  alph_o* a = FSO_getAlph(f, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->tag, ALPH_TAG_STRING_DIC);
  EXPECT_EQ(a->find(a, "ex"), x);
  free_fso(f);  // releases r and its dictionary

  // Release drops the dictionary's reference; destroy frees it with the
  // dictionary's warning.
  free_tr_l143(t, 0);
  rec.clear();
  TR_L143* again = read_bytes(bytes);
  ASSERT_NE(again, nullptr);
  destroy_tr_l143(again);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Call rm_alp_dic_d143() instead.\n"));
}

// ---- text and line files ----

TEST(TrL143, DisplayAndLineFiles) {
  aut_own a = word_automaton({"a", "ab", "b"});
  tr_own t = numbering(a.get());
  std::string text = memfile([&](FILE* f) { display_tr_l143(f, t.get(), 1); });
  EXPECT_EQ(text,
            "TRANSDUCER OF TYPE TR_L143.\n\n"
            "\nNUMBER OF STATES  : 4.\n"
            "SIZE OF STATE TAB : 8.\n"
            "NUMBER OF TRANSITIONS : 3.\n"
            "---  STATES  -----------.\n"
            "(0 : NOT TERMINAL; 5 : TERMINAL)\n"
            "[0,0]:-a,0->1,-b,2->3,\n"
            "[1,5]:-b,1->2,\n"
            "[2,5]:\n"
            "[3,5]:\n");
  // Besides known words the input has an unknown one, which becomes OUT, and a line ending in
  // "\r\n", whose '\r' must reach neither the lookup nor the output.
  std::string lines = "ab\nzz\nb\r\n";
  FILE* in = fmemopen(lines.data(), lines.size(), "r");
  EXPECT_EQ(memfile([&](FILE* out) { apply_trans_to_file(out, in, t.get(), 1); }),
            "ab,1\nOUT\nb,2\n");
  fclose(in);
  // The way back: each line holds a rank and the output repeats it with its word. The space before
  // 0 is skipped and does not appear in the output.
  std::string numbers = "2\n 0\n1\n";
  in = fmemopen(numbers.data(), numbers.size(), "r");
  EXPECT_EQ(memfile([&](FILE* out) { apply_trans_n_to_string_file_tr_l143(out, in, t.get(), 1); }),
            "2,b\n0,a\n1,ab\n");
  fclose(in);
}

// ---- as a finite-state object ----

TEST(TrL143Fso, SlotsWalkAndEdit) {
  vizev_testing::recording_handler rec;
  tr_own t(new_tr_l143(0));
  t->output_kind = TR_L143_OUT_INT;
  t->refcount = 1;  // the test's own hold
  FSOBJECT* f = tr_l143_fso_wrap(t.get());
  EXPECT_EQ(t->refcount, 2);
  EXPECT_EQ(f->spaceDim(f), 2u);
  f->addState(f);
  f->addState(f);
  EXPECT_EQ(f->nb_states, 2u);
  f->setStateType(f, 1, 5);
  // Both flags are set to a definite value first so that the reset can be seen. A new transition
  // may close a cycle or join two branches, so addTrans has to put them back to unknown.
  t->props->acyclic = FSO_YES;
  t->props->tree = FSO_YES;
  // Each pair holds one label per band: the input letter and the integer output.
  uint32_t l1[2] = {'a', 4};
  uint32_t l2[2] = {'b', 4};
  uint32_t l3[2] = {'c', 6};
  f->addTrans(f, 0, l1, 1);
  f->addTrans(f, 0, l2, 1);
  f->addTrans(f, 0, l3, 1);
  EXPECT_EQ(t->props->acyclic, FSO_UNKNOWN);
  EXPECT_EQ(t->props->tree, FSO_UNKNOWN);
  EXPECT_EQ(f->nb_transitions, 3u);
  fso_trans_buf* b = f->getTransX(f);
  std::string seen;
  // Walks the transitions of state 0 whose label on band 1 is 4. c has output 6 and is passed
  // over, so the letters seen are a and b.
  for (void* x = f->firstTransLetX(f, b, 0, 4, 1); x; x = f->nextTransLetX(f, b, 4, 1))
    seen += static_cast<char>(f->labelX(f, b, 0));
  EXPECT_EQ(seen, "ab");
  ASSERT_NE(f->firstTransLetX(f, b, 0, 'c', 0), nullptr);
  uint32_t labels[2];
  EXPECT_EQ(f->labelsX(f, labels, b), uint32_t{'c'});
  EXPECT_EQ(labels[1], 6u);
  EXPECT_EQ(f->arrStateX(f, b), 1u);
  EXPECT_EQ(f->firstTransLetX(f, b, 1, 'a', 0), nullptr);
  // Delete the second transition ('b') through the wrapper's slot.
  fso_trans_buf* prev = f->getTransX(f);
  f->firstTransX(f, prev, 0);
  f->firstTransX(f, b, 0);
  f->nextTransX(f, b);
  // `prev` stands on a and `b` on the transition after it. The list is singly linked, so the one
  // before is needed to close the gap. Afterwards `b` has moved on to the next transition, c.
  ASSERT_NE(f->deleteTransX(f, 0, prev, b), nullptr);
  EXPECT_EQ(f->labelX(f, b, 0), uint32_t{'c'});
  EXPECT_EQ(f->nb_transitions, 2u);
  // Removes a, the head of the list, which has no transition before it and so gets its own slot.
  // That leaves c alone.
  f->deleteFirstTransX(f, 0);
  EXPECT_EQ(t->nb_transitions, 1u);
  EXPECT_EQ(verify_tr_l143(t.get()), 1);
  f->freeTransX(f, prev);
  f->freeTransX(f, b);
  // Older interface: refused by name.
  EXPECT_EQ(f->firstTrans(f, 0), fso_handle{MV_NONE});
  EXPECT_EQ(rec.last().message, "Do not use this function\n");
  EXPECT_EQ(f->firstRho(f, labels, 0, 1), uintptr_t{MV_NONE});
  f->deleteFirstTrans(f, 0);
  EXPECT_EQ(rec.last().message, "Obsolete function\n");
  // Labels as text.
  char text[128];
  // The band decides the form: on band 0 the value is shown as a character, on band 1, with
  // integer outputs, as a decimal number.
  f->vlabel(text, f, 'q', 0);
  EXPECT_STREQ(text, "q");
  f->vlabel(text, f, 123, 1);
  EXPECT_STREQ(text, "123");
  EXPECT_EQ(assert_struct_tr_l143(t.get()), 1);
  EXPECT_EQ(t->refcount, 2);
  free_fso(f);
  EXPECT_EQ(t->refcount, 1);  // the wrapper's reference is gone
}

TEST(TrL143Fso, AlphabetsAreCachedAndShared) {
  tr_own t(new_tr_l143(2));
  t->output_kind = TR_L143_OUT_INT;
  ++t->refcount;
  FSOBJECT* f = tr_l143_fso_wrap(t.get());
  alph_o* out = f->getAlph(f, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->tag, ALPH_TAG_INT);
  // The alphabet is kept after the first request, so asking twice gives the same pointer and
  // callers can compare by address.
  EXPECT_EQ(f->getAlph(f, 1), out);
  alph_o* in = f->getAlph(f, 0);
  EXPECT_EQ(in->tag, ALPH_TAG_CHAR);
  int before = in->refcount;
  f->setAlph(f, 0, in);  // the same one: nothing changes
  EXPECT_EQ(in->refcount, before);
  alph_o* chars = new_alp_ascii_alph_o('0');
  // Setting band 1 stores the alphabet in the transducer itself, whose single reference makes the
  // count 1. From then on it is returned in place of the cached INT alphabet.
  f->setAlph(f, 1, chars);
  EXPECT_EQ(t->output_alph, chars);
  EXPECT_EQ(chars->refcount, 1);
  EXPECT_EQ(f->getAlph(f, 1), chars);  // the output alphabet comes first
  free_fso(f);
  EXPECT_EQ(t->refcount, 1);
}

TEST(TrL143Fso, InterchangeText) {
  aut_own a = word_automaton({"a", "ab", "b"});
  tr_own t = numbering(a.get());
  t->refcount = 1;  // the test's own hold
  FSOBJECT* f = tr_l143_fso_wrap(t.get());
  std::string text = memfile([&](FILE* s) { write_fsif_fso(s, f); });
  EXPECT_NE(text.find("DIM: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ALPHABETS: CHAR INT"), std::string::npos) << text;
  EXPECT_NE(text.find("STATES: 4\n"), std::string::npos) << text;
  FSOBJECT* empty = f->init_new_fso(f);
  // The empty object gets as many slots as t has states, 4, and not t's larger capacity.
  EXPECT_EQ(static_cast<TR_L143*>(empty->underlying)->capacity, 4u);
  EXPECT_NE(empty->deleteTransX, nullptr);
  free_fso(empty);
  free_fso(f);
}

TEST(TrL143Fso, MinimizeKeepsRanks) {
  // bat and cat have the same endings, while hat lacks the s. Merging too much would let "hats"
  // through or shift a rank, and the lookups below would show both.
  std::set<std::string> words = {"bat", "cat", "hat", "bats", "cats", "rat", "ra"};
  aut_own a = word_automaton({words.begin(), words.end()});
  tr_own t = numbering(a.get());
  uint32_t before = t->nb_states;
  ASSERT_NE(gmnm_tr_l143(t.get(), 1, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(t->nb_states, before);  // merged states stay, unreachable
  uint32_t rank = 0;
  for (const std::string& w : words) {
    EXPECT_EQ(lookup_tr_l143(w.c_str(), t.get()), rank) << w;
    EXPECT_EQ(word_of(t.get(), rank), w);
    ++rank;
  }
  EXPECT_EQ(lookup_tr_l143("ba", t.get()), MV_NONE);
  EXPECT_EQ(lookup_tr_l143("hats", t.get()), MV_NONE);
}

TEST(TrL143Fso, UnionOfTwoTransducers) {
  // Builds a chain with one new state per letter, the last one final. `out` must be at least as
  // long as `in`, since both are read with the same index.
  auto one_path = [](const char* in, const char* out) {
    tr_own t(new_tr_l143(0));
    add_state_trl143(t.get());
    for (size_t i = 0; in[i]; ++i) {
      add_state_trl143(t.get());
      add_trans_tr_l143(t.get(), static_cast<uint32_t>(i), static_cast<uint8_t>(in[i]), out[i],
                        static_cast<uint32_t>(i + 1));
    }
    t->state[t->nb_states - 1]->final_value = 5;
    return t;
  };
  tr_own a = one_path("ab", "xy");
  tr_own b = one_path("cd", "zw");
  tr_own u(new_tr_l143(0));
  std::unique_ptr<pair_lset, free_fn<free_pair_lset>> pairs(new_pair_lset(100));
  // Fills the empty u from both inputs, with `pairs` supplied by the caller for the duration of
  // the call.
  unify_into_tr_l143(u.get(), a.get(), b.get(), pairs.get());
  EXPECT_EQ(verify_tr_l143(u.get()), 1);
  u->refcount = 1;
  FSOBJECT* f = tr_l143_fso_wrap(u.get());
  str_own out(new_d_string(1));
  // The value returned is that of the final state reached, here 5, and the output goes into `out`,
  // which is reused by the next call.
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "ab", f, 0, 1, nullptr), 5u);
  EXPECT_STREQ(get_d_string(out.get()), "xy");
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "cd", f, 0, 1, nullptr), 5u);
  EXPECT_STREQ(get_d_string(out.get()), "zw");
  // Starts as the first path and ends as the second. It must be refused, or the union would have
  // joined the two after their first letters.
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "ad", f, 0, 1, nullptr), MV_NONE);
  free_fso(f);
  EXPECT_EQ(a->refcount, 0);  // the temporary wrappers are gone
}

}  // namespace
