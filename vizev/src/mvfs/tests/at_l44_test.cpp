/*
 * Builds automata state by state or from label paths, then checks them three ways: by each state's
 * transition list, by the set of accepted paths, and by the bytes they write. The start state 0
 * has to be added before a path is put in from it. A recording handler must be alive before the
 * call whose message a test expects. Automata held by the owner type are freed at scope end, while
 * those returned by readers and conversions are freed by hand, so each test has to keep the two
 * kinds apart.
 */
#include "mvfs/at_l44.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using aut_own = std::unique_ptr<AT_L44, release_fn<free_at_l44>>;

using fso_test::memfile;

// A string alphabet over a hash_string with its reverse store.
alph_o* string_alphabet() {
  hash_string* t = new_hash_string(100, 0);
  enable_reverse_hash_string(t);
  // Tests pass the result to set_alph_at_l44 and do not release it afterwards. A test that needs a
  // reference of its own raises refcount first.
  return new_alph_o_of_hash_string(t);
}

// Appends the MV_END terminator that the path calls read up to, so path({}) is a lone terminator,
// the empty path. Used as path(...).data(), the vector lives until the end of the full expression,
// which covers the call but not a stored pointer.
std::vector<uint32_t> path(std::initializer_list<uint32_t> labels) {
  std::vector<uint32_t> v(labels);
  v.push_back(MV_END);
  return v;
}

// Keeps the stored order and ends each item with a space, so two transitions 7 to 1 and 7 to 3
// give "7>1 7>3 ". Expected strings must carry that last space.
std::string list_of(const AT_L44* a, uint32_t s) {
  std::string out;
  for (const at_l44_trans* t = a->state[s]->first; t; t = t->next)
    out += std::to_string(t->label) + ">" + std::to_string(t->arrival) + " ";
  return out;
}

// Every (labels, type) accepted, by an explicit-stack walk (acyclic input).
std::map<std::vector<uint32_t>, uint32_t> l44_language(const AT_L44* a) {
  // Keyed by labels and not by state numbers, so automata with different numbering compare equal
  // when they accept the same paths with the same types. If two paths had equal labels but
  // different types, the one visited last would win.
  std::map<std::vector<uint32_t>, uint32_t> out;
  struct item {
    uint32_t state;
    std::vector<uint32_t> labels;
  };
  // The walk needs at least one state, since state 0 is read without a check. A cycle would keep
  // pushing longer label lists and never empty the stack.
  std::vector<item> stack{{0, {}}};
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    // Type 0 marks a state that is not final. A non-zero type on state 0 would enter the empty
    // path.
    if (a->state[it.state]->type != 0) out[it.labels] = a->state[it.state]->type;
    for (const at_l44_trans* t = a->state[it.state]->first; t; t = t->next) {
      item next{t->arrival, it.labels};
      next.labels.push_back(t->label);
      stack.push_back(next);
    }
  }
  return out;
}

TEST(AtL44, StatesGrowByDoubling) {
  aut_own a(new_at_l44(0));
  EXPECT_EQ(add_state_at_l44(a.get()), 1u);
  // A requested capacity of 0 has become 10 once the first state is in. The add call returns the
  // new number of states, not the index, hence 1 for state 0.
  EXPECT_EQ(a->capacity, 10u);
  aut_own b(new_at_l44(4));
  // Three states in a table of four leave it alone. It doubles as soon as the count equals the
  // capacity, not on the add after that.
  for (int i = 0; i < 3; ++i) add_state_at_l44(b.get());
  EXPECT_EQ(b->capacity, 4u);
  EXPECT_EQ(add_state_at_l44(b.get()), 4u);  // count 3 -> 4 reaches the capacity
  EXPECT_EQ(b->capacity, 8u);
  EXPECT_TRUE(assert_struct_at_l44(b.get()));
}

TEST(AtL44, TransitionsKeepUnsignedOrderAndEqualLabelsInArrivalOrder) {
  aut_own a(new_at_l44(4));
  for (int i = 0; i < 4; ++i) add_state_at_l44(a.get());
  add_trans_at_l44(a.get(), 0, 7, 1);
  // The top bit is set on purpose: compared as a signed number this label would be negative and
  // come first, while the expected list has it last as 2147483648.
  add_trans_at_l44(a.get(), 0, 0x80000000u, 2);
  add_trans_at_l44(a.get(), 0, 7, 3);
  add_trans_at_l44(a.get(), 0, 1, 2);
  EXPECT_EQ(list_of(a.get(), 0), "1>2 7>1 7>3 2147483648>2 ");
  EXPECT_EQ(a->nb_transitions, 4u);
  EXPECT_TRUE(assert_struct_at_l44(a.get()));
}

TEST(AtL44, AddPathTree) {
  vizev_testing::recording_handler rec;
  aut_own a(new_at_l44(2));
  add_state_at_l44(a.get());
  // An empty path adds nothing, not even a type on the start state.
  EXPECT_EQ(add_path_tree_at_l44(a.get(), 0, path({}).data(), 9), 1);
  EXPECT_EQ(a->state[0]->type, 0u);
  EXPECT_EQ(a->nb_states, 1u);
  EXPECT_EQ(add_path_tree_at_l44(a.get(), 0, path({3, 4}).data(), 5), 1);
  EXPECT_EQ(add_path_tree_at_l44(a.get(), 0, path({3, 4}).data(), 5), 1);  // same type: nothing
  EXPECT_EQ(add_path_tree_at_l44(a.get(), 0, path({3, 9}).data(), 6), 1);
  // The start state, two states for {3, 4} and one more for {3, 9}, which shares the transition on
  // 3. Repeating {3, 4} added none.
  EXPECT_EQ(a->nb_states, 4u);
  EXPECT_EQ(rec.count(), 0u);
  // Type 0 on a final path differs from the stored type: an error.
  EXPECT_EQ(add_path_tree_at_l44(a.get(), 0, path({3, 4}).data(), 0), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "The automaton already contains a path labeled 3, but the number associated "
                      "to the terminal number (5) is incompatible with the new one (0).\n"));
  // The refused call left the stored type at 5 and added no path.
  EXPECT_EQ((l44_language(a.get())),
            (std::map<std::vector<uint32_t>, uint32_t>{{{3, 4}, 5}, {{3, 9}, 6}}));

  // With an alphabet the message spells the path as texts followed by "/".
  rec.clear();
  alph_o* alph = string_alphabet();
  aut_own b(new_at_l44(2));
  set_alph_at_l44(b.get(), alph);
  add_state_at_l44(b.get());
  // The first add stores "a,b" with type 5, so the same text with type 7 below has something to
  // clash with.
  add_path_text_at_l44(b.get(), 0, "a,b", ',', 5);
  EXPECT_EQ(add_path_text_at_l44(b.get(), 0, "a,b", ',', 7), 0);
  EXPECT_TRUE(
      rec.saw(MV_ERROR,
              "The automaton already contains a path labeled \"a/b/\", but the number "
              "associated to the terminal number (5) is incompatible with the new one (7).\n"));
}

// The path table gives the automaton the list walk gives, state for state
// and cell for cell, over random paths with shared prefixes, repeats and type
// conflicts, on an automaton that already holds paths when the table is made.
TEST(AtL44, IndexedPathsEqualListPaths) {
  vizev_testing::recording_handler rec;
  // A fixed seed repeats the same paths on each run with the same library, so a failure can be
  // reproduced.
  std::srand(11);
  for (int round = 0; round < 20; ++round) {
    aut_own by_list(new_at_l44(4)), by_index(new_at_l44(4));
    add_state_at_l44(by_list.get());
    add_state_at_l44(by_index.get());
    auto random_path = [] {
      // One to five labels out of only six values, so that shared prefixes and repeated paths turn
      // up often in 200 draws.
      std::vector<uint32_t> v(1 + static_cast<size_t>(std::rand() % 5));
      for (uint32_t& l : v) l = static_cast<uint32_t>(std::rand() % 6);
      v.push_back(MV_END);
      return v;
    };
    // These paths go in by the list walk on both sides, because the index is built afterwards and
    // has to pick up what is already there.
    for (int k = 0; k < 10; ++k) {
      const std::vector<uint32_t> v = random_path();
      const auto type = static_cast<uint32_t>(1 + std::rand() % 3);
      add_path_tree_at_l44(by_list.get(), 0, v.data(), type);
      add_path_tree_at_l44(by_index.get(), 0, v.data(), type);
    }
    std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> index(
        new_at_l44_path_index(by_index.get()));
    ASSERT_NE(index, nullptr);
    for (int k = 0; k < 200; ++k) {
      const std::vector<uint32_t> v = random_path();
      const auto type = static_cast<uint32_t>(1 + std::rand() % 3);
      // Both calls get the same path and type in the same step, so the return values must also
      // agree when a type conflict is refused.
      ASSERT_EQ(add_path_indexed_at_l44(by_index.get(), index.get(), 0, v.data(), type),
                add_path_tree_at_l44(by_list.get(), 0, v.data(), type));
    }
    const std::u16string word = u"ab";
    EXPECT_EQ(add_path_utf16_indexed_at_l44(by_index.get(), index.get(), 0,
                                            reinterpret_cast<const uint16_t*>(word.c_str()), 4),
              add_path_utf16_at_l44(by_list.get(), 0,
                                    reinterpret_cast<const uint16_t*>(word.c_str()), 4));
    // An assertion and not an expectation, because the loop below indexes both state tables by one
    // count.
    ASSERT_EQ(by_index->nb_states, by_list->nb_states);
    EXPECT_EQ(by_index->nb_transitions, by_list->nb_transitions);
    for (uint32_t s = 0; s < by_list->nb_states; ++s) {
      EXPECT_EQ(by_index->state[s]->type, by_list->state[s]->type) << s;
      EXPECT_EQ(list_of(by_index.get(), s), list_of(by_list.get(), s)) << s;
    }
  }
  EXPECT_GT(rec.count(), 0u);  // some paths met another type
}

TEST(AtL44, TextPaths) {
  alph_o* alph = string_alphabet();
  aut_own a(new_at_l44(2));
  set_alph_at_l44(a.get(), alph);
  // A run of separators counts as one here...
  set_path_text_at_l44(a.get(), "a,,b", ',');
  // The pieces are "a" and "b", giving the chain 0, 1, 2. State 2 is final with type 5 although
  // the call is given no type.
  EXPECT_EQ(a->nb_transitions, 2u);
  EXPECT_EQ(a->state[2]->type, 5u);
  // ...and gives an empty piece in new_at_l44_path_text.
  ++alph->refcount;  // the call takes over one reference
  AT_L44* b = new_at_l44_path_text(nullptr, "a,,b", ',', alph);
  ASSERT_NE(b, nullptr);
  // Here the pieces are "a", an empty one and "b", so the chain is one transition longer and ends
  // in state 3.
  EXPECT_EQ(b->nb_transitions, 3u);
  EXPECT_EQ(b->state[3]->type, 5u);
  // State 1 leaves on the middle piece. Its label matches neither "a" nor "b", so it must be the
  // empty piece.
  EXPECT_NE(find_alph_o(alph, "a"), b->state[1]->first->label);
  EXPECT_NE(find_alph_o(alph, "b"), b->state[1]->first->label);
  free_at_l44(b, 0);
  // Leading separator: an empty first piece; trailing: none.
  set_path_text_at_l44(a.get(), ",x,", ',');
  // The count is 2, for the empty piece and "x", and not 4: the call replaces the earlier path
  // instead of adding to it.
  EXPECT_EQ(a->nb_transitions, 2u);
  EXPECT_EQ(a->state[1]->first->label, find_alph_o(alph, "x"));
}

TEST(AtL44, RoundTripsByteExactWithAndWithoutAlphabet) {
  vizev_testing::recording_handler rec;
  for (bool with_alph : {false, true}) {
    aut_own a(new_at_l44(3));
    add_state_at_l44(a.get());
    if (with_alph) {
      set_alph_at_l44(a.get(), string_alphabet());
      add_path_text_at_l44(a.get(), 0, "noun,plural", ',', 5);
      add_path_text_at_l44(a.get(), 0, "verb", ',', 6);
    } else {
      // A label with the top bit set checks that the file keeps all 32 bits.
      add_path_tree_at_l44(a.get(), 0, path({0x90000000u, 2}).data(), 5);
      add_path_tree_at_l44(a.get(), 0, path({1}).data(), 6);
    }
    std::string bytes = memfile([&](FILE* out) { write_at_l44(out, a.get()); });
    uint32_t head[4];
    memcpy(head, bytes.data(), sizeof head);
    EXPECT_EQ(head[0], 106u);
    EXPECT_EQ(head[1], AT_L44_TAG);
    EXPECT_EQ(head[2], with_alph ? 8533u : 0u);
    if (with_alph) {
      EXPECT_EQ(head[3], 8533u);  // the alphabet's own magic
    }
    // The stream reads straight from the string's buffer, so bytes must stay alive and unchanged
    // until the stream is closed.
    FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
    AT_L44* b = read_at_l44(in);
    fclose_file(in);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_TRUE(assert_struct_at_l44(b));
    EXPECT_EQ(l44_language(b), l44_language(a.get()));
    EXPECT_EQ(b->capacity, a->capacity);
    if (with_alph) {
      EXPECT_EQ(find_alph_o(b->alph, "plural"), find_alph_o(a->alph, "plural"));
    }
    // Writing the copy again catches differences that the language comparison cannot see, such as
    // state numbering or the order of transitions.
    std::string again = memfile([&](FILE* out) { write_at_l44(out, b); });
    EXPECT_TRUE(again == bytes);
    free_at_l44(b, 0);
  }
}

// Two automata sharing one alphabet in one stream: the alphabet is written
// once and both read back over one shared object.
TEST(AtL44, SharedAlphabetIsWrittenOnce) {
  alph_o* alph = string_alphabet();
  aut_own a(new_at_l44(2)), b(new_at_l44(2));
  set_alph_at_l44(a.get(), alph);
  set_alph_at_l44(b.get(), alph);
  add_state_at_l44(a.get());
  add_state_at_l44(b.get());
  add_path_text_at_l44(a.get(), 0, "x", ',', 5);
  add_path_text_at_l44(b.get(), 0, "y", ',', 5);
  // Both writes go to one open stream and both reads below come from one stream. The sharing is
  // tied to that, so closing it between the two automata would defeat the test.
  std::string bytes = memfile([&](FILE* out) {
    write_at_l44(out, a.get());
    write_at_l44(out, b.get());
  });
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  AT_L44* x = read_at_l44(in);
  AT_L44* y = read_at_l44(in);
  fclose_file(in);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(x->alph, y->alph);
  // One reference for each automaton read back, which lets the alphabet outlive x and still answer
  // for y.
  EXPECT_EQ(x->alph->refcount, 2);
  free_at_l44(x, 0);
  // "x" was added first and took number 0, so "y" has number 1. Both entries are in the shared
  // alphabet.
  EXPECT_EQ(find_alph_o(y->alph, "y"), 1u);
  free_at_l44(y, 0);
}

TEST(AtL44, RoundTripThroughTheContainer) {
  vizev_testing::recording_handler rec;
  aut_own a(new_at_l44(3));
  set_alph_at_l44(a.get(), string_alphabet());
  add_state_at_l44(a.get());
  add_path_text_at_l44(a.get(), 0, "noun/plural", '/', 5);
  FSOBJECT* f = at_l44_fso_wrap(a.get());
  std::string bytes = memfile([&](FILE* out) { write_fso(out, f); });
  // The container's two words and the kind come first, then the automaton's own two opening words,
  // which is why the tag appears twice.
  const uint32_t head[] = {106, 543, AT_L44_TAG, 106, AT_L44_TAG};
  ASSERT_GE(bytes.size(), sizeof head);
  EXPECT_EQ(memcmp(bytes.data(), head, sizeof head), 0);

  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  uint32_t first;
  // Takes the first two header words and returns the second, leaving the stream at the kind tag
  // for either branch below.
  EXPECT_EQ(read_two_u32(in, &first), 543u);
  FSOBJECT* g = nullptr;
  if (find_fso_kind(AT_L44_TAG) != nullptr) {
    g = read_fsobject(in);
  } else {  // the kind registry does not list the kind yet: the same steps by hand
    EXPECT_EQ(stream_bytes::next_word(in), AT_L44_TAG);
    g = new_at_l44_fso();
    // The comma puts both actions under the if. A failed read leaves g null, and the assertion
    // reports it after the stream is closed.
    if (!g->read(g, in)) free_fso(g), g = nullptr;
  }
  fclose_file(in);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->type, AT_L44_TAG);
  EXPECT_EQ(g->nb_states, a->nb_states);
  EXPECT_EQ(g->nb_transitions, a->nb_transitions);
  std::string again = memfile([&](FILE* out) { write_fso(out, g); });
  EXPECT_TRUE(again == bytes);
  free_fso(g);
  // Only the wrapper f goes here, since a still has its owner. The automaton under g has no other
  // holder in this test, so g went through free_fso.
  free_fso_surface(&f);
  EXPECT_EQ(rec.count(), 0u);
}

// Every truncation and every poked word gives a defined result: a refusal, or
// an automaton that passes the structural checks. (ASan watches the reads.)
TEST(AtL44, TruncatedAndPokedFilesAreRefusedSafely) {
  vizev_testing::recording_handler rec;
  aut_own a(new_at_l44(3));
  set_alph_at_l44(a.get(), string_alphabet());
  add_state_at_l44(a.get());
  add_path_text_at_l44(a.get(), 0, "a,b", ',', 5);
  add_path_text_at_l44(a.get(), 0, "c", ',', 6);
  const std::string bytes = memfile([&](FILE* out) { write_at_l44(out, a.get()); });
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string cut = bytes.substr(0, n);
    // An empty cut is opened with size 1 over the string's terminating null. The fgetc below uses
    // up that byte, so the reader starts at the end of the data.
    FILE* in = fmemopen(cut.data(), cut.size() ? cut.size() : 1, "rb");
    if (cut.empty()) fgetc(in);
    AT_L44* b = read_at_l44(in);
    fclose_file(in);
    EXPECT_EQ(b, nullptr) << "truncated at " << n;
    if (b) free_at_l44(b, 0);
  }
  const uint32_t pokes[] = {0, 1, 2, 0x7FFFFFFF, 100000001, 0xFFFFFFFF};
  for (size_t off = 0; off + 4 <= bytes.size(); off += 4)
    for (uint32_t v : pokes) {
      std::string bad = bytes;
      memcpy(bad.data() + off, &v, 4);
      FILE* in = fmemopen(bad.data(), bad.size(), "rb");
      AT_L44* b = read_at_l44(in);
      fclose_file(in);
      // Some pokes leave a readable file, for instance when the value equals the word already
      // there, so a result is allowed but must have a sound structure.
      if (b != nullptr) {
        EXPECT_TRUE(assert_struct_at_l44(b)) << "offset " << off << " value " << v;
        free_at_l44(b, 0);
      }
    }
  // The loops above have recorded many messages. Clearing them makes the match below prove that
  // this last read reported the error.
  rec.clear();
  // The header tag, the state and transition counts are checked.
  std::string bad = bytes;
  uint32_t v = 24;
  // Offset 4 is the second header word, where the round trip test finds AT_L44_TAG.
  memcpy(bad.data() + 4, &v, 4);
  FILE* in = fmemopen(bad.data(), bad.size(), "rb");
  EXPECT_EQ(read_at_l44(in), nullptr);
  fclose_file(in);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type\n"));
}

TEST(AtL44, DisplayLevels) {
  aut_own a(new_at_l44(3));
  add_state_at_l44(a.get());
  add_path_tree_at_l44(a.get(), 0, path({7}).data(), 5);
  std::string two = memfile([&](FILE* out) { fdisplay_at_l44(out, a.get(), 2); });
  EXPECT_EQ(two,
            "AUTOMATON OF TYPE AT_L44.\n\n\nNUMBER OF STATES  : 2.\nSIZE OF STATE TAB : 3.\n"
            "NUMBER OF TRANSITIONS : 1.\n");
  std::string one = memfile([&](FILE* out) { fdisplay_at_l44(out, a.get(), 1); });
  // Each row is state number and type, then its transitions: state 0 has type 0 and goes to 1 on
  // label 7, while state 1 has type 5 and none.
  EXPECT_NE(one.find("---  STATES  -----------.\n[0,0]:-7->1,\n[1,5]:\n"), std::string::npos);
  std::string three = memfile([&](FILE* out) { fdisplay_at_l44(out, a.get(), 3); });
  EXPECT_EQ(three.find("NUMBER OF STATES"), std::string::npos);
  EXPECT_NE(three.find("--- PROPERTIES-----------.\n"), std::string::npos);
  EXPECT_EQ(memfile([&](FILE* out) { fdisplay_at_l44(out, a.get(), 7); }),
            "AUTOMATON OF TYPE AT_L44.\n\n");
}

TEST(AtL44, SlotsOfTheFiniteStateObject) {
  vizev_testing::recording_handler rec;
  AT_L44* a = new_at_l44(4);
  FSOBJECT* f = at_l44_fso_wrap(a);
  ASSERT_EQ(a->refcount, 1);
  f->addState(f);
  f->addState(f);
  // Forced to a known answer so that the reset to unknown by addTrans can be seen.
  a->props->acyclic = FSO_YES;
  uint32_t l = 9;
  f->addTrans(f, 0, &l, 1);
  EXPECT_EQ(a->props->acyclic, FSO_UNKNOWN);
  EXPECT_EQ(a->props->tree, FSO_UNKNOWN);
  EXPECT_EQ(f->nb_transitions, 1u);
  l = 3;
  f->addTrans(f, 0, &l, 1);
  fso_trans_buf* buf = f->getTransX(f);
  ASSERT_NE(f->firstTransX(f, buf, 0), nullptr);
  EXPECT_EQ(f->labelX(f, buf, 0), 3u);
  // The list was 3, 9 and now reads 20, 9. The cursor stays on the changed transition, so one more
  // step reaches 9 and the next one the end.
  f->chgLabelX(f, buf, 0, 20);  // not re-sorted...
  ASSERT_NE(f->nextTransX(f, buf), nullptr);
  EXPECT_EQ(f->nextTransX(f, buf), nullptr);
  // The buffer starts with the pointer to the current transition, which is null once the walk has
  // run out.
  EXPECT_EQ(*static_cast<at_l44_trans**>(buf), nullptr);
  f->sortTrans(f);  // ...until finalize
  EXPECT_EQ(list_of(a, 0), "9>1 20>1 ");
  ASSERT_NE(f->firstTransLetX(f, buf, 0, 20, 0), nullptr);
  EXPECT_EQ(f->arrStateX(f, buf), 1u);
  f->freeTransX(f, buf);
  // The old interface warns and still works.
  fso_handle h = f->firstTrans(f, 0);
  EXPECT_TRUE(rec.saw(MV_WARNING));
  EXPECT_EQ(f->label(f, h, 0), 9u);
  EXPECT_EQ(f->arrState(f, f->nextTrans(f, h)), 1u);
  f->deleteTrans(f, 0, 0, 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Obsolete function\n"));
  // setAlph with the installed alphabet takes nothing and releases nothing.
  alph_o* alph = string_alphabet();
  f->setAlph(f, 0, alph);
  EXPECT_EQ(alph->refcount, 1);
  f->setAlph(f, 0, alph);
  EXPECT_EQ(alph->refcount, 1);
  EXPECT_EQ(f->getAlph(f, 0), alph);
  // The creator's reference survives the wrapper's release.
  ++a->refcount;  // creator and wrapper
  f->release(f, 0);
  EXPECT_EQ(a->refcount, 1);
  free_at_l44(a, 0);
}

TEST(AtL44, ConversionsWithAtL13) {
  AT_L13* t = init_at_l13(10);
  add_state_atl13(t);
  add_path_tree_atl13(t, 0, "ab", 5);
  add_path_tree_atl13(t, 0, "b", 7);
  AT_L44* a = at_l44_from_at_l13(t);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((l44_language(a)),
            (std::map<std::vector<uint32_t>, uint32_t>{{{'a', 'b'}, 5}, {{'b'}, 7}}));
  // Going back to AT_L13 works at this point because 'a' and 'b' each fit in a byte. Label 300,
  // added further down, makes the same call return null.
  AT_L13* back = at_l13_from_at_l44(a);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(lookup_at_l13("ab", back), 5u);
  EXPECT_EQ(lookup_at_l13("b", back), 7u);
  destroy_at_l13(back);
  destroy_at_l13(t);
  // Labels above a byte do not fit AT_L13.
  vizev_testing::recording_handler rec;
  add_path_tree_at_l44(a, 0, path({300}).data(), 5);
  EXPECT_EQ(at_l13_from_at_l44(a), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  free_at_l44(a, 0);
}

TEST(AtL44, MinimizeAndDeterminizeKeepTheLanguage) {
  aut_own a(new_at_l44(4));
  add_state_at_l44(a.get());
  // The states after 1 and after 2 accept the same endings, 2 or 3 with type 5, so there is
  // something to merge: the tree's 8 states can shrink to 3. Only the language is checked, not the
  // count.
  for (auto p : {path({1, 2}), path({1, 3}), path({2, 2}), path({2, 3}), path({5})})
    add_path_tree_at_l44(a.get(), 0, p.data(), 5);
  auto before = l44_language(a.get());
  minimize_at_l44(a.get(), nullptr, nullptr, nullptr);
  EXPECT_EQ(l44_language(a.get()), before);
  // The result is a separate automaton that has to be freed here, while a stays with its owner.
  AT_L44* d = det_at_l44(nullptr, a.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(l44_language(d), before);
  free_at_l44(d, 0);
}

TEST(AtL44, RemapBetweenStringDictionaries) {
  // Only string-dictionary alphabets are remapped; stand-ins carry its tag.
  alph_o* x = string_alphabet();
  alph_o* y = string_alphabet();
  aut_own a(new_at_l44(3));
  set_alph_at_l44(a.get(), x);
  add_state_at_l44(a.get());
  add_path_text_at_l44(a.get(), 0, "p,q", ',', 5);
  remap_alph_at_l44(a.get(), y);  // not string dictionaries: nothing
  EXPECT_EQ(a->alph, x);
  // Takes number 0 in y, so "p", which has 0 in x, must become 1. Without it the labels could
  // match by chance and the remap would prove nothing.
  find_or_add_alph_o(y, "zzz");
  x->tag = ALPH_TAG_STRING_DIC;
  y->tag = ALPH_TAG_STRING_DIC;
  // This reference belongs to the test and is given back on the last line, so y can still be
  // queried after the remap.
  ++y->refcount;
  remap_alph_at_l44(a.get(), y);
  EXPECT_EQ(a->alph, y);
  EXPECT_EQ(a->state[0]->first->label, find_alph_o(y, "p"));
  EXPECT_EQ(find_alph_o(y, "p"), 1u);
  release_alph_o(y, 0);
}

}  // namespace
