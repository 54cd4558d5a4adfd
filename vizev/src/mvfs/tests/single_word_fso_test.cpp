// The single-word automaton kind, walked through the generic slots and
// checked against the text it presents.
#include "mvfs/single_word_fso.h"

#include <gtest/gtest.h>

#include <string>

#include "mvfs/fso_path_iter.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"

namespace {

TEST(SingleWordFso, PresentsItsText) {
  // The empty text is the edge case: one state, which is both start and final, and no transitions.
  for (const std::string text : {"", "a", "abc", "hello world"}) {
    single_word_fso* w = new_single_word_fso();
    ASSERT_EQ(set_text_single_word_fso(w, text.c_str()), 1);
    // The text has to be set before wrapping, because the object takes its state and transition
    // counts at this point.
    FSOBJECT* f = wrap_single_word_fso(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, SINGLE_WORD_FSO_TAG);
    // A text of n characters needs n + 1 states: "abc" gives states 0 to 3 joined by three
    // transitions, and only state 3 is final.
    EXPECT_EQ(f->nb_states, text.size() + 1);
    EXPECT_EQ(f->nb_transitions, text.size());
    for (uint32_t s = 0; s <= text.size(); ++s) {
      EXPECT_EQ(FSO_stateType(f, s), s == text.size() ? 1u : 0u);
      fso_trans_buf* b = FSO_getTransX(f);
      fso_trans_buf* t = FSO_firstTransX(f, b, s);
      if (s == text.size()) {
        EXPECT_EQ(t, nullptr);
      } else {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(f->labelX(f, t, 0), static_cast<unsigned char>(text[s]));
        uint32_t labels[1];
        f->labelsX(f, labels, t);
        EXPECT_EQ(labels[0], static_cast<unsigned char>(text[s]));
        EXPECT_EQ(FSO_arrStateX(f, t), s + 1);
        EXPECT_EQ(FSO_nextTransX(f, t), nullptr);
      }
      FSO_freeTransX(f, b);
    }
    EXPECT_EQ(lookup_string_fso(f, text.c_str()), 1u) << text;
    // One character too many fails, since the final state has no transition to follow.
    EXPECT_EQ(lookup_string_fso(f, (text + "x").c_str()), MV_NONE) << text;
    // Path enumeration through the generic walker gives the text.
    if (!text.empty()) {
      fso_path_iter* it = new_fso_path_iter(100);
      d_string* out = new_d_string(16);
      d_string* scratch = new_d_string(16);
      ASSERT_EQ(first_fso_path_iter(it, f, 0), 1u);
      path_to_string_fso(out, scratch, it, f, ":", "/");
      EXPECT_EQ(std::string(get_d_string(out)), text);
      // A single word has just one path, so the second request already ends the walk.
      EXPECT_EQ(next_fso_path_iter(it, f), FSO_NONE);
      free_d_string(scratch);
      free_d_string(out);
      free_fso_path_iter(&it);
    }
    // Frees the single_word_fso along with the wrapper; w is not freed separately.
    free_fso(f);
  }
}

TEST(SingleWordFso, LetteredTransitions) {
  single_word_fso* w = new_single_word_fso();
  set_text_single_word_fso(w, "abc");
  FSOBJECT* f = wrap_single_word_fso(w);
  fso_trans_buf* b = FSO_getTransX(f);
  fso_trans_buf* t = f->firstTransLetX(f, b, 1, 'b', 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FSO_arrStateX(f, t), 2u);
  EXPECT_EQ(f->nextTransLetX(f, t, 'b', 0), nullptr);
  EXPECT_EQ(f->firstTransLetX(f, b, 1, 'c', 0), nullptr);
  // State 3 is the end of "abc", so the search must stop there and not read past the text.
  EXPECT_EQ(f->firstTransLetX(f, b, 3, 'c', 0), nullptr);
  EXPECT_EQ(FSO_stateType(f, 3), 1u);
  FSO_freeTransX(f, b);
  free_fso(f);
}

TEST(SingleWordFso, WrapBeforeTextKeepsOneState) {
  single_word_fso* w = new_single_word_fso();
  FSOBJECT* f = wrap_single_word_fso(w);
  set_text_single_word_fso(w, "later");
  // The counts were taken while there was no text, so the five characters of "later" do not show
  // in them.
  EXPECT_EQ(f->nb_states, 1u);
  EXPECT_EQ(f->nb_transitions, 0u);
  FSOBJECT* empty = new_empty_single_word_fso();
  EXPECT_EQ(empty->type, SINGLE_WORD_FSO_TAG);
  // No states at all, unlike an object with an empty text, which has one final state and accepts
  // the empty word.
  EXPECT_EQ(empty->nb_states, 0u);
  FSOBJECT* fresh = f->init_new_fso(f);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->nb_states, 1u);
  EXPECT_EQ(FSO_stateType(fresh, 0), 1u);
  free_fso(fresh);
  free_fso(empty);
  free_fso(f);
}

}  // namespace
