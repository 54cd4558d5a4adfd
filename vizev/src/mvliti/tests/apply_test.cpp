// Applying entity rules end to end (rule object, chunking, results) and the
// rule actions over hand-made outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mvliti/li_actions.h"
#include "mvliti/li_classifier.h"
#include "mvliti/li_match.h"
#include "mvliti/li_run.h"
#include "mvliti/li_trigset_print.h"
#include "mvliti/liti.h"
#include "mvliti/liti_apply.h"
#include "mvliti/liti_state.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "testing/stream_bytes.h"

using namespace liti_fixture;

namespace {

constexpr uint32_t kApplyA = 43, kApplyB = 44, kApplyC = 45, kApplyPerson = 46, kApplyPlace = 47;

li* apply_path_li(std::vector<uint32_t> path) {
  aut_own a(new_at_l44(16));
  add_state_at_l44(a.get());
  path.push_back(MV_END);
  add_path_tree_at_l44(a.get(), 0, path.data(), AT_L44_LIST_TYPE);
  return build_li_of(a.get());
}

// The assembled rule object with the given LIs in place of its own, no
// final LI and no output filter; the front's options (mode 2, equal spans).
struct apply_fixture {
  liti_own rules{assembled_liti()};
  liti_store* store = liti_store_new();
  liti_options* options = liti_options_new();
  liti_state* state = liti_state_new();
  explicit apply_fixture(std::vector<li*> lis) {
    for (li* x : rules->lis) free_li(x, 0);
    free_li(rules->final_li, 0);
    rules->final_li = nullptr;
    rules->lis = lis;
    rules->li_count = static_cast<uint32_t>(lis.size());
    rules->output_filter_flag = 0;
    liti_store_set_owner(store, 1);
    liti_options_set_a(options, 2);
    liti_options_set_b(options, 1);
  }
  ~apply_fixture() {
    liti_state_free(state, 0);
    liti_options_free(options, 0);
    liti_store_free(store, rules.get(), 1);
  }
  // "NAME:text@startbyte-endbyte/startword-endword" per concept.
  std::vector<std::string> apply(const char* text, bool reset = true) {
    if (reset) liti_state_reset(state);
    EXPECT_EQ(liti_apply(state, text, rules.get(), options, store), 1);
    std::vector<std::string> out;
    d_string* name = new_d_string(32);
    d_string* t = new_d_string(32);
    for (uint32_t i = 0; i < liti_result_count(state); ++i) {
      uint32_t sb, eb, sw, ew;
      EXPECT_EQ(liti_result_concept(name, i, state, rules.get()), 1);
      EXPECT_EQ(liti_result_text(t, i, state, rules.get()), 1);
      EXPECT_EQ(liti_result_positions(&sb, &eb, &sw, &ew, i, state), 1);
      out.push_back(std::string(get_d_string(name)) + ":" + get_d_string(t) + "@" +
                    std::to_string(sb) + "-" + std::to_string(eb) + "/" + std::to_string(sw) + "-" +
                    std::to_string(ew));
    }
    EXPECT_EQ(liti_result_concept(name, liti_result_count(state), state, rules.get()), 0);
    free_d_string(name);
    free_d_string(t);
    return out;
  }
};

using list = std::vector<std::string>;

}  // namespace

TEST(Apply, BlockRuleGivesConceptsWithWholeTextPositions) {
  apply_fixture f({rule_li({kApplyA, kApplyB}, kApplyPerson, 20)});
  EXPECT_EQ(f.apply("A B"), (list{"PERSON:A B@0-2/0-2"}));
  EXPECT_EQ(f.apply("A C B"), (list{}));
  // Two texts without a reset accumulate; word positions go on counting.
  f.apply("A B");
  EXPECT_EQ(f.apply("C A B", false), (list{"PERSON:A B@0-2/0-2", "PERSON:A B@2-4/3-5"}));
}

// The chart's debugging output goes only to the trace stream, and only
// while the rule object's debug flag is set; the results print as concept
// positions.
TEST(Apply, DebugTraceOnlyThroughTheStreamSet) {
  apply_fixture f({rule_li({kApplyA, kApplyB}, kApplyPerson, 20)});
  char* bytes = nullptr;
  size_t size = 0;
  FILE* trace = open_memstream(&bytes, &size);
  ASSERT_NE(trace, nullptr);
  testing::internal::CaptureStdout();
  f.rules->debug = 1;
  f.apply("A B");  // no stream set: nothing anywhere
  set_li_match_trace(trace);
  f.rules->debug = 0;
  f.apply("A B");  // flag off: nothing
  ASSERT_EQ(std::fflush(trace), 0);
  EXPECT_EQ(size, 0u);
  f.rules->debug = 1;
  EXPECT_EQ(f.apply("A B"), (list{"PERSON:A B@0-2/0-2"}));
  set_li_match_trace(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(std::fflush(trace), 0);
  const std::string printed(bytes, size);
  EXPECT_EQ(printed.rfind("TRIGSET ", 0), 0u) << printed;
  EXPECT_NE(printed.find("\n==========================================>\nnode_id:ti/"),
            std::string::npos)
      << printed;
  ASSERT_EQ(std::fclose(trace), 0);
  std::free(bytes);
  const std::string positions = stream_bytes::written(
      [&](FILE* out) { EXPECT_EQ(print_concept_positions(out, f.state, f.rules.get()), 1); });
  EXPECT_EQ(positions, "char position [0-2], word position [0-2], concept=PERSON\n");
}

TEST(Apply, ChunksCutAtWhiteSpaceAndShiftPositions) {
  apply_fixture f({rule_li({kApplyA, kApplyB}, kApplyPerson, 20)});
  liti_options_set_chunk_size(f.options, 8);
  // 2C + 1 bytes: three chunks "C D C D ", "C A B D ", "C".
  const char* text = "C D C D C A B D C";
  EXPECT_EQ(f.apply(text), (list{"PERSON:A B@10-12/5-7"}));
  EXPECT_EQ(f.state->word_offset, 9);
  // A border that would cut "A B" is moved back to the sentence end.
  EXPECT_EQ(f.apply("C D. A B C D"), (list{"PERSON:A B@5-7/2-4"}));
  // Without white space the border moves to a character boundary: the two-
  // byte characters stay whole (the words give valid UTF-8 texts).
  liti_options_set_chunk_size(f.options, 3);
  f.apply("\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(f.state->word_offset >= 0, true);
  const ti* items = f.store->items;
  for (const std::string& w : items->word_texts) EXPECT_EQ(w, "\xC3\xA9");
}

TEST(Apply, LearnedRuleMatchesTheSameWordsElsewhere) {
  // block(capture(A) as PERSON with the learned-rule flag, then B): the
  // concept covers A, and the learned rule finds the lone A as well.
  const std::vector<uint32_t> learn{2, 4, kApplyA, 5, kApplyPerson, 20, kApplyB, 3, 7, 29, 20};
  const std::vector<uint32_t> plain{2, 4, kApplyA, 5, kApplyPerson, kApplyB, 3, 7, 29, 20};
  {
    apply_fixture f({apply_path_li(learn)});
    EXPECT_EQ(f.apply("A B C A"), (list{"PERSON:A@0-0/0-1", "PERSON:A@6-6/3-4"}));
  }
  {
    apply_fixture f({apply_path_li(plain)});
    EXPECT_EQ(f.apply("A B C A"), (list{"PERSON:A@0-0/0-1"}));
  }
}

namespace {

struct action_fixture {
  liti_own rules{assembled_liti()};
  liti_store* store = liti_store_new();
  li_run* run = new_li_run();
  ti* items;
  explicit action_fixture(const char* text) {
    items = store->items;
    set_text_ti(items, text);
    sync_alph_ti(items, rules->alphabet);
    tokenize_ti(items, rules.get());
  }
  ~action_fixture() {
    free_li_run(run, 0);
    liti_store_free(store, rules.get(), store->owner);
  }
  void output(uint32_t action, std::vector<uint32_t> memory, std::vector<uint32_t> values = {}) {
    if (run->count >= run->outputs.size()) run->outputs.push_back(new_action_record());
    action_record* r = run->outputs[run->count++];
    r->action = action;
    r->rank = 10;
    r->memory = memory;
    r->memory_count = static_cast<uint32_t>(memory.size());
    r->values = values;
    r->value_count = static_cast<uint32_t>(values.size());
  }
  uint32_t live(uint32_t kind) {
    uint32_t n = 0;
    for (uint32_t id = 0; id < items->item_count; ++id)
      if (items->items[id]->live != 0 && items->items[id]->kind == kind &&
          (id >= items->deleted.size() || items->deleted[id] == 0))
        ++n;
    return n;
  }
  uint32_t word_item(uint32_t label, uint32_t nth = 0) {
    for (uint32_t id = 0; id < items->item_count; ++id)
      if (items->items[id]->label == label && nth-- == 0) return id;
    return MV_NONE;
  }
  int apply() { return apply_actions_ti(run, items, rules.get(), nullptr, store); }
};

}  // namespace

TEST(ApplyActions, FactsConceptsRemovalsAndBlocks) {
  {
    // 33 with two arguments of one text: both arguments, no fact.
    action_fixture f("A B A");
    const uint32_t a0 = f.word_item(kApplyA), a1 = f.word_item(kApplyA, 1);
    f.output(33,
             {kApplyPerson, kApplyPlace, a0, LI_CAPTURE_MARK, kApplyPlace, a1, LI_CAPTURE_MARK});
    EXPECT_EQ(f.apply(), 1);
    EXPECT_EQ(f.live(3), 2u);
    EXPECT_EQ(f.live(2), 0u);
    // 28 over the same: a fact with two relations and its values.
    f.run->count = 0;
    f.output(28, {kApplyPerson, kApplyPlace, a0, LI_CAPTURE_MARK, kApplyPlace, a1, LI_CAPTURE_MARK},
             {32, 7});
    EXPECT_EQ(f.apply(), 1);
    ASSERT_EQ(f.live(2), 1u);
    std::vector<uint32_t> rel;
    uint32_t fact = 0;
    while (f.items->items[fact]->kind != 2 || f.items->items[fact]->live == 0) ++fact;
    EXPECT_EQ(out_relations_ti(&rel, fact, f.items), 2u);
    EXPECT_EQ(f.items->fact_entries, 1u);
    // 28 without argument groups: nothing.
    f.run->count = 0;
    f.output(28, {kApplyPerson});
    f.apply();
    EXPECT_EQ(f.live(2), 1u);
  }
  {
    // 29 twice over the same item: the second is refused (0).
    action_fixture f("A B");
    const uint32_t a = f.word_item(kApplyA);
    f.output(29, {kApplyPerson, a, LI_CAPTURE_MARK});
    EXPECT_EQ(f.apply(), 1);
    f.run->count = 0;
    f.output(29, {kApplyPerson, a, LI_CAPTURE_MARK});
    EXPECT_EQ(f.apply(), 0);
    EXPECT_EQ(f.live(1), 1u);
    // A reference with relation 39 to a later item makes no concept.
    f.run->count = 0;
    f.output(29, {kApplyPlace, a, LI_CAPTURE_MARK}, {38, f.word_item(kApplyB), 39});
    f.apply();
    EXPECT_EQ(f.live(1), 1u);
    // 30 deletes; deleting again changes nothing.
    f.run->count = 0;
    f.output(30, {kApplyPerson, a});
    f.output(30, {kApplyPerson, a});
    EXPECT_EQ(f.apply(), 1);
    EXPECT_EQ(f.word_item(kApplyA) == a && f.items->deleted[a] == 1, true);
  }
  {
    // 31 over words 0..2 blocks word boundary 1 and 2 and deletes the items
    // that start or end inside; over one word it blocks nothing.
    action_fixture f("A B C D");
    const uint32_t a = f.word_item(kApplyA), c = f.word_item(kApplyC);
    const uint32_t before = f.live(0);
    f.output(31, {kApplyPerson, f.word_item(kApplyB), LI_CAPTURE_MARK});
    f.apply();
    EXPECT_EQ(f.live(0), before);
    f.run->count = 0;
    f.output(31, {kApplyPerson, c, a, LI_CAPTURE_MARK});
    f.apply();
    EXPECT_EQ(f.items->blocked[1], 1);
    EXPECT_EQ(f.items->blocked[2], 1);
    EXPECT_EQ(f.items->blocked[3], 0);
    EXPECT_LT(f.live(0), before);
  }
  {
    // 31 with no item ids over text items without any item: no span, no
    // block.
    action_fixture f("");
    f.output(31, {kApplyPerson});
    EXPECT_EQ(f.apply(), 1);
    EXPECT_EQ(f.items->item_count, 0u);
  }
}

TEST(ApplyActions, GroupConceptsNumberGroupsInMatchOrder) {
  // Groups in match order: 0 = (A), 1 = (C A); memory is newest first.
  action_fixture f("A B C A");
  const uint32_t a = f.word_item(kApplyA), c = f.word_item(kApplyC), d = f.word_item(kApplyA, 1);
  struct group_case {
    std::vector<uint32_t> values;
    uint32_t concepts, start, end;
    bool learned;
  } cases[] = {
      // '$' over group 1, items 0..1: a concept over words 2..4; then a
      // learned PLACE rule over the words of group 0.
      {{36, 1, 0, 1, kApplyPlace, 0, 0, 0}, 1, 2, 4, true},
      // A learned-rule argument before the '$' argument is skipped when looking
      // for the concept; a '$' argument naming a missing group makes none.
      {{kApplyPlace, 0, 0, 0, 36, 0, 0, 0}, 1, 0, 1, true},
      {{36, 5, 0, 0}, 0, 0, 0, false},
  };
  for (const group_case& k : cases) {
    action_fixture g("A B C A");
    g.output(35, {kApplyPerson, d, c, LI_CAPTURE_MARK, kApplyPlace, a, LI_CAPTURE_MARK}, k.values);
    EXPECT_EQ(g.apply(), 1);
    ASSERT_EQ(g.live(1), k.concepts);
    for (uint32_t id = 0; id < g.items->item_count; ++id) {
      const ti_item* it = g.items->items[id];
      if (it->live == 0 || it->kind != 1) continue;
      EXPECT_EQ(it->label, kApplyPerson);
      EXPECT_EQ(it->start, k.start);
      EXPECT_EQ(it->end, k.end);
    }
    EXPECT_EQ(g.store->run->rules_added != 0, k.learned);
  }
  // A label of 100000000 does nothing.
  f.output(35, {MV_NONE, a, LI_CAPTURE_MARK}, {36, 0, 0, 0});
  EXPECT_EQ(f.apply(), 1);
  EXPECT_EQ(f.live(1), 0u);
}

TEST(ApplyClassifierStage, TextPatternEntryLearnsARuleThatMatches) {
  apply_fixture f({});
  li_classifier* c = f.rules->classifier;
  free_fpat(c->token1, 0);
  c->token1 = nullptr;
  c->text1 = new_fpat_from_string("Lyon");
  release_static_d_strings(c->class_names, 0);
  c->class_count = 1;
  c->class_names = strings_of({"PLACE"});
  // A string pattern reports class 4; its one entry is PLACE with one
  // learned rule over the word "Paris".
  c->text_class_entry_counts.present = true;
  c->text_class_entry_counts.values = {0, 0, 0, 0, 1};
  static_d_int2* t = new_static_d_int2_builder(5);
  const int32_t none[] = {static_cast<int32_t>(MV_END)};
  for (int k = 0; k < 4; ++k) add_row_static_d_int2(t, none, 1);
  const int32_t row[] = {0, static_cast<int32_t>(MV_END)};
  add_row_static_d_int2(t, row, 2);
  finish_static_d_int2(t);
  c->text_class_entries = t;
  c->entry_count = 1;
  c->entry_class = {0};
  c->entry_rule_count = {1};
  c->entry_spec_offset = {0};
  c->spec_words = {0, 0, 1, 1};
  c->spec_strings = std::string("Paris\0", 6);
  EXPECT_EQ(f.apply("Lyon and Paris"), (list{"PLACE:Lyon@0-3/0-1", "PLACE:Paris@9-13/2-3"}));
  // Without the word in the text the rule is not added.
  EXPECT_EQ(f.apply("Lyon and Rome"), (list{"PLACE:Lyon@0-3/0-1"}));
  EXPECT_EQ(f.store->run->rules_added, 0u);
  // Word items: one "_w" per word, "_cap" for ASCII capitals only.
  const ti* items = f.store->items;
  uint32_t w = 0, cap = 0;
  d_string* name = new_d_string(16);
  for (uint32_t id = 0; id < items->item_count; ++id) {
    label_text_ti(name, items, items->items[id]->label);
    w += std::string(get_d_string(name)) == "_w";
    cap += std::string(get_d_string(name)) == "_cap";
  }
  free_d_string(name);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(cap, 2u);
}
