/*
 * Checks how text lines become paths of a transducer, one input and output label per transition.
 * Most tests feed a small in-memory stream to one of two line readers, for key and info lines or
 * for segment lines, and then follow an input from state 0 to compare the outputs met on the way.
 * State counts show which prefixes are shared, and bad lines must give a zero result with one
 * error. The last test adds entries directly, without a stream.
 */
#include "mvfs/tr_l143_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

// The destructor frees the transducer also when a failed ASSERT leaves the test early. A copy
// would free the same pointer twice, so holders are not to be copied.
struct tr_holder {
  TR_L143* t = new_tr_l143(16);
  ~tr_holder() { free_tr_l143(t, 0); }
};

// A stream over the text in memory (the texts stay alive for the program).
FILE* text_stream(const std::string& text) {
  // The stream reads the string's own buffer, so that buffer must not move. Appending to a deque
  // leaves earlier elements in place, whereas a growing vector would relocate short strings
  // together with their characters.
  static std::deque<std::string> texts;
  texts.push_back(text);
  return fmemopen(texts.back().data(), texts.back().size(), "rb");
}

// The (input, output) pairs along the only path of `input` from state 0,
// following the first transition whose input byte matches.
std::vector<std::pair<char, uint32_t>> path(const TR_L143* t, const std::string& input,
                                            uint32_t* end = nullptr) {
  std::vector<std::pair<char, uint32_t>> out;
  uint32_t s = 0;
  for (char c : input) {
    const tr_l143_cell* cell = t->state[s]->first;
    // Plain char may be signed; without the cast a byte above 127 would turn into a large value
    // and match no label.
    while (cell != nullptr && label_tr_l143_cell(cell) != static_cast<uint8_t>(c))
      cell = cell->next;
    // A missing transition ends the walk with a shorter list, which the comparison in the tests
    // then reports; the end state is the last one reached.
    if (cell == nullptr) break;
    out.emplace_back(c, static_cast<uint32_t>(cell->output));
    s = arr_state_tr_l143_cell(cell);
  }
  if (end != nullptr) *end = s;
  return out;
}

using pair_list = std::vector<std::pair<char, uint32_t>>;

TEST(LineListTransducer, ShorterSideIsPadded) {
  tr_holder h;
  FILE* f = text_stream("ab:x\n\na:xy\n");
  ASSERT_EQ(lst_tr_l143_buff(h.t, f, ':', '_', nullptr, FSO_NONE), 1);
  fclose(f);
  uint32_t end = 0;
  EXPECT_EQ(path(h.t, "ab", &end), (pair_list{{'a', 'x'}, {'b', '_'}}));
  EXPECT_EQ(h.t->state[end]->final_value, TR_L143_ENTRY_TYPE);
  // The pad also stands in for missing input: a:xy becomes a:x, _:y and shares its first
  // transition with ab:x.
  EXPECT_EQ(path(h.t, "a_"), (pair_list{{'a', 'x'}, {'_', 'y'}}));
  EXPECT_EQ(h.t->props->tree, FSO_YES);
  EXPECT_EQ(h.t->props->minimal, FSO_NO);
}

TEST(LineListTransducer, SharedPrefixesShareStatesAndRepeatsAddNothing) {
  tr_holder h;
  FILE* f = text_stream("abc:123\nabd:124\nabc:123\n");
  ASSERT_EQ(lst_tr_l143_buff(h.t, f, ':', '_', nullptr, FSO_NONE), 1);
  fclose(f);
  EXPECT_EQ(h.t->nb_states, 5u) << "start, a, ab, abc, abd";
  // A line limit counts only non-empty lines.
  f = text_stream("\nab:12\ncd:34\n");
  ASSERT_EQ(lst_tr_l143_buff(h.t, f, ':', '_', nullptr, 1), 1);
  fclose(f);
  // The transducer still held five states from the first build, so a count of 3 shows that the
  // reader starts afresh and that cd:34 was left unread.
  EXPECT_EQ(h.t->nb_states, 3u);
}

TEST(LineListTransducer, LinesOfAnyLength) {
  tr_holder h;
  const std::string key(5000, 'k'), info(4000, 'v');
  FILE* f = text_stream(key + ":" + info + "\n");
  ASSERT_EQ(lst_tr_l143_buff(h.t, f, ':', '_', nullptr, FSO_NONE), 1);
  fclose(f);
  EXPECT_EQ(h.t->nb_states, 5001u);
  const auto p = path(h.t, key);
  ASSERT_EQ(p.size(), 5000u);
  EXPECT_EQ(p[3999].second, static_cast<uint32_t>('v'));
  // Outputs 0 to 3999 come from the info, and the remaining 1000 keys get the pad.
  EXPECT_EQ(p[4000].second, static_cast<uint32_t>('_'));
  // Segment lines too.
  std::string line;
  for (int k = 0; k < 600; ++k) line += "a:x;";
  f = text_stream(line + "\n");
  ASSERT_EQ(lst_mul_l4_buff(h.t, f, ':', ';', TR_L143_OUT_CHAR, nullptr, FSO_NONE), 1);
  fclose(f);
  // 600 segments make a chain of 600 transitions, plus the start state.
  EXPECT_EQ(h.t->nb_states, 601u);
}

TEST(LineListTransducer, LineWithoutSeparatorIsRefused) {
  vizev_testing::recording_handler rec;
  tr_holder h;
  // The first line is well formed, so the refusal comes from a later line and still fails the
  // whole call.
  FILE* f = text_stream("ab:x\nnoseparator\n");
  EXPECT_EQ(lst_tr_l143_buff(h.t, f, ':', '_', nullptr, FSO_NONE), 0);
  fclose(f);
  ASSERT_EQ(rec.count(MV_ERROR), 1u);
  EXPECT_NE(rec.last().message.find("the input line noseparator has no seperator :"),
            std::string::npos);
}

TEST(LineListTransducer, SegmentOutputs) {
  tr_holder h;
  FILE* f = text_stream("a:x;b:y;\n");
  ASSERT_EQ(lst_mul_l4_buff(h.t, f, ':', ';', TR_L143_OUT_CHAR, nullptr, FSO_NONE), 1);
  fclose(f);
  EXPECT_EQ(path(h.t, "ab"), (pair_list{{'a', 'x'}, {'b', 'y'}}));
  f = text_stream("a:12;b:7;\n");
  ASSERT_EQ(lst_mul_l4_buff(h.t, f, ':', ';', TR_L143_OUT_INT, nullptr, FSO_NONE), 1);
  fclose(f);
  // With integer output the digits are read as one number, so 12 is a single label on one
  // transition.
  EXPECT_EQ(path(h.t, "ab"), (pair_list{{'a', 12}, {'b', 7}}));
  vizev_testing::recording_handler rec;
  f = text_stream("a:x;bx\n");
  EXPECT_EQ(lst_mul_l4_buff(h.t, f, ':', ';', TR_L143_OUT_CHAR, nullptr, FSO_NONE), 0);
  fclose(f);
  EXPECT_EQ(rec.count(MV_ERROR), 1u);
}

TEST(LineListTransducer, EntriesFromAnyState) {
  tr_holder h;
  // Entries are hung on an existing state, so the start state 0 has to be added first.
  add_state_trl143(h.t);
  const uint32_t out1[] = {'1', '2', FSO_END};
  // Adding ab creates states 1 and 2 and returns the last one; c, added from there, then gets
  // state 3.
  const uint32_t end = add_entry_tr_l143(h.t, 0, "ab", out1, 9);
  EXPECT_EQ(end, 2u);
  EXPECT_EQ(h.t->state[end]->final_value, 9u);
  const uint32_t out2[] = {'3', FSO_END};
  EXPECT_EQ(add_entry_tr_l143(h.t, end, "c", out2, 4), 3u);
  EXPECT_EQ(add_entry_tr_l143(h.t, 0, "ab", out1, 6), 2u) << "existing path, type replaced";
  EXPECT_EQ(h.t->state[2]->final_value, 6u);
}

}  // namespace
