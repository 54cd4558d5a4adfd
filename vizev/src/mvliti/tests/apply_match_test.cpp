// The chart matcher: rules built as LI automata from label paths, matched
// over text items made by the rule object's tokenizers; outputs compared
// with what each case must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvliti/li_match.h"
#include "mvliti/li_run.h"
#include "mvliti/liti.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"

using namespace liti_fixture;

namespace {

constexpr uint32_t A = 43, B = 44, C = 45, PERSON = 46, PLACE = 47;

// An LI of one path of labels (ended by MV_END).
li* path_li(std::vector<uint32_t> path) {
  aut_own a(new_at_l44(16));
  add_state_at_l44(a.get());
  path.push_back(MV_END);
  add_path_tree_at_l44(a.get(), 0, path.data(), AT_L44_LIST_TYPE);
  return build_li_of(a.get());
}

// One block capturing the labels as `label`: 2, 4, labels, 5, label, 3.
std::vector<uint32_t> block(std::vector<uint32_t> labels, uint32_t label = PERSON) {
  std::vector<uint32_t> out{2, 4};
  out.insert(out.end(), labels.begin(), labels.end());
  out.insert(out.end(), {5, label, 3});
  return out;
}

std::vector<uint32_t> cat(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct match_fixture {
  liti_own rules{assembled_liti()};
  ti* items = new_ti();
  liti_store* store = liti_store_new();
  li_run* run = new_li_run();
  ~match_fixture() {
    free_li_run(run, 0);
    free_ti(items, nullptr, items->owner);
    liti_store_free(store, rules.get(), store->owner);
  }
  void fill(const char* text) {
    reset_ti(items);
    set_text_ti(items, text);
    sync_alph_ti(items, rules->alphabet);
    tokenize_ti(items, rules.get());
  }
  uint32_t add(uint32_t label, uint32_t start, uint32_t end) {
    ti_item* item = new_item_ti(items);
    item->label = label;
    item->start = start;
    item->end = end;
    item->kind = 1;
    add_item_ti(items, item);
    return item->id;
  }
  uint32_t run_rule(const std::vector<uint32_t>& path) {
    li_own x(path_li(path));
    EXPECT_TRUE(x);
    reset_li_run(run);
    EXPECT_EQ(match_li(run, items, rules.get(), x.get(), nullptr, store), 1);
    return run->count;
  }
  // The item ids that the words of the text gave with the label, in order.
  std::vector<uint32_t> items_of(uint32_t label) {
    std::vector<uint32_t> out;
    for (uint32_t id = 0; id < items->item_count; ++id)
      if (items->items[id]->label == label) out.push_back(id);
    return out;
  }
};

}  // namespace

TEST(ApplyMatch, BlockOutputsWithMemoryNewestFirst) {
  match_fixture f;
  const auto rule = cat({block({A, B}), {7, 29, 20}});
  f.fill("A B");
  ASSERT_EQ(f.run_rule(rule), 1u);
  const action_record* r = f.run->outputs[0];
  EXPECT_EQ(r->action, 29u);
  EXPECT_EQ(r->rank, 20u);
  EXPECT_EQ(r->value_count, 0u);
  const std::vector<uint32_t> expected{PERSON, f.items_of(B)[0], f.items_of(A)[0], LI_CAPTURE_MARK};
  EXPECT_EQ(std::vector<uint32_t>(r->memory.begin(), r->memory.begin() + r->memory_count),
            expected);
  f.fill("A C B");
  EXPECT_EQ(f.run_rule(rule), 0u);
  // Values follow the rank.
  f.fill("A B");
  ASSERT_EQ(f.run_rule(cat({block({A, B}), {7, 29, 20, 38, 5, 39}})), 1u);
  EXPECT_EQ(f.run->outputs[0]->values, (std::vector<uint32_t>{38, 5, 39}));
}

TEST(ApplyMatch, ConstraintFramesAndAlignedMatches) {
  const auto two_blocks = cat({block({A}), block({B})});
  const auto out = std::vector<uint32_t>{7, 29, 20};
  const auto in_sent = cat({{23}, two_blocks, {24}, out});
  const auto in_ord = cat({{25}, two_blocks, {26}, out});
  const auto in_para = cat({{41}, two_blocks, {42}, out});
  const auto in_dist3 = cat({{13, 3}, two_blocks, {14}, out});
  const auto nested = cat({{23}, {25}, two_blocks, {26}, {24}, out});
  const auto aligned = cat({{21, 2, A, 3, 2, PLACE, 3, 22}, out});
  struct row {
    const char* name;
    std::vector<uint32_t> rule;
    const char* text;
    int place_end;  // end word of a PLACE item over word 0, or -1
    uint32_t outputs;
  };
  const row rows[] = {
      {"sent same", in_sent, "A B", -1, 1},
      {"sent apart", in_sent, "A. B", -1, 0},
      {"sent either order", in_sent, "B A", -1, 1},
      {"ord in order", in_ord, "A C B", -1, 1},
      {"ord reversed", in_ord, "B C A", -1, 0},
      {"ord both", in_ord, "B A B", -1, 1},
      {"para same", in_para, "A. B", -1, 1},
      {"dist 3 within", in_dist3, "A C C B", -1, 1},
      {"dist 3 before", in_dist3, "B C C A", -1, 1},
      {"dist 3 beyond", in_dist3, "A C C C B", -1, 0},
      {"sent+ord nested", nested, "A B", -1, 1},
      {"sent+ord nested reversed", nested, "B A", -1, 0},
      {"sent+ord nested apart", nested, "A. B", -1, 0},
      {"aligned same span", aligned, "A B", 1, 1},
      {"aligned longer span", aligned, "A B", 2, 0},
      {"aligned no item", aligned, "A B", -1, 0},
      // Every way a rule matches is an output: two A items give two.
      {"reached twice", cat({block({A}), out}), "A C A", -1, 2},
      {"no block no output", cat({{A}, out}), "A", -1, 0},
  };
  for (const row& r : rows) {
    match_fixture f;
    f.fill(r.text);
    if (r.place_end >= 0) f.add(PLACE, 0, static_cast<uint32_t>(r.place_end));
    EXPECT_EQ(f.run_rule(r.rule), r.outputs) << r.name;
  }
}

TEST(ApplyMatch, SubRulesThroughTriggerSets) {
  // State 0 predicts rule 1 (start state: block(A), end of rule 1); after
  // rule 1 ends, matching resumes in state 0's trigger-set target, which
  // outputs.
  aut_own a(new_at_l44(32));
  for (int i = 0; i < 3; ++i) add_state_at_l44(a.get());
  // 0 -18-> 1 (rule table), 1 -(rule 1)-> rule start 4 (added below).
  // 0 -17-> 2 (trigger set), 2 -(rule 1)-> resume state 3.
  add_trans_at_l44(a.get(), 0, LI_RULE_TABLE, 1);
  add_trans_at_l44(a.get(), 0, LI_TRIGSET, 2);
  const uint32_t resume = add_state_at_l44(a.get()) - 1;
  add_trans_at_l44(a.get(), 2, 1, resume);
  const uint32_t start = add_state_at_l44(a.get()) - 1;
  add_trans_at_l44(a.get(), 1, 1, start);
  std::vector<uint32_t> body = cat({block({A}), {19, 1, MV_END}});
  add_path_tree_at_l44(a.get(), start, body.data(), AT_L44_LIST_TYPE);
  std::vector<uint32_t> tail{7, 29, 20, MV_END};
  add_path_tree_at_l44(a.get(), resume, tail.data(), AT_L44_LIST_TYPE);
  li_own x(build_li_of(a.get()));
  ASSERT_TRUE(x);
  match_fixture f;
  f.fill("A C A");
  reset_li_run(f.run);
  EXPECT_EQ(match_li(f.run, f.items, f.rules.get(), x.get(), nullptr, f.store), 1);
  // Each A is reached twice: from the start node's own prediction and from
  // the sub-match that state 0's trigger-set transition starts anywhere.
  ASSERT_EQ(f.run->count, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f.run->outputs[i]->action, 29u);
  EXPECT_EQ(f.run->outputs[0]->memory[0], PERSON);
}
