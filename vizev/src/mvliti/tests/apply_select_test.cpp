// Result selection: concept and fact items laid over the words of a text
// by hand, selected into a liti_state in each result mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvliti/li_select.h"
#include "mvliti/liti.h"
#include "mvliti/liti_state.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"

using namespace liti_fixture;

namespace {

// The ids have to agree with the rule object's labels, because the tests compare names looked up
// through it: 46 must come back as "PERSON" and 44 as "B".
constexpr uint32_t kSelA = 43, kSelB = 44, kSelPerson = 46, kSelPlace = 47;

// The items persist between calls of select, so one set of candidates can be selected again under
// other options, or extended with add in between.
struct select_fixture {
  liti_own rules{assembled_liti()};  // its output filter keeps PERSON only
  ti* items = new_ti();
  liti_store* store = liti_store_new();
  liti_options* options = liti_options_new();
  liti_state* state = liti_state_new();
  select_fixture(const char* text) {
    set_text_ti(items, text);
    sync_alph_ti(items, rules->alphabet);
    tokenize_ti(items, rules.get());
    // With the filter on, PLACE items would never reach the results, so it starts off and a test
    // that needs it sets the flag itself.
    rules->output_filter_flag = 0;
  }
  ~select_fixture() {
    // The rule object is a member and so is destroyed after this body, which lets the store still
    // be freed against it.
    liti_state_free(state, 0);
    liti_options_free(options, 0);
    free_ti(items, nullptr, items->owner);
    liti_store_free(store, rules.get(), store->owner);
  }
  // Positions are word indexes with end one past the last word, so 1-3 covers words 1 and 2. Kind
  // 1 is a concept, 2 a fact and 3 a fact argument; the returned id is what relations refer to.
  uint32_t add(uint32_t label, uint32_t start, uint32_t end, uint32_t rank, uint32_t kind = 1) {
    ti_item* item = new_item_ti(items);
    item->label = label;
    item->start = start;
    item->end = end;
    item->rank = rank;
    item->kind = kind;
    add_item_ti(items, item);
    return item->id;
  }
  // "label:start-end" of each concept in reading order.
  std::vector<std::string> select(uint32_t mode, uint32_t equal_span = 0) {
    // Both options are written on each call, so nothing carries over from the last one;
    // unique_facts is left as the test set it.
    options->result_mode = mode;
    options->equal_span = equal_span;
    // Drops the results of the previous call, which would otherwise be counted again.
    liti_state_reset(state);
    collect_results_liti(state, items, rules.get(), options, store);
    std::vector<std::string> out;
    d_string* name = new_d_string(32);
    for (uint32_t i = 0; i < liti_result_count(state); ++i) {
      uint32_t sb, eb, sw, ew;
      liti_result_concept(name, i, state, rules.get());
      liti_result_positions(&sb, &eb, &sw, &ew, i, state);
      out.push_back(std::string(get_d_string(name)) + ":" + std::to_string(sw) + "-" +
                    std::to_string(ew));
    }
    free_d_string(name);
    return out;
  }
};

using list = std::vector<std::string>;

}  // namespace

TEST(ApplySelect, ModesRanksSpansAndTheOutputFilter) {
  {
    select_fixture f("w0 w1 w2 w3 w4 w5 w6");
    f.add(kSelPlace, 2, 6, 10);
    f.add(kSelPerson, 3, 5, 20);
    // The spans share words 3 and 4, and rank 20 beats rank 10 although PLACE is longer.
    EXPECT_EQ(f.select(2), (list{"PERSON:3-5"}));
    EXPECT_EQ(f.select(1), (list{"PLACE:2-6"}));  // the longer wins whatever the ranks
    // Mode 0 keeps overlapping concepts.
    EXPECT_EQ(f.select(0), (list{"PLACE:2-6", "PERSON:3-5"}));
  }
  {
    select_fixture f("w0 w1 w2 w3");
    f.add(kSelPerson, 1, 3, 10);
    f.add(kSelPlace, 1, 3, 10);
    f.add(kSelPlace, 0, 2, 10);
    // All ranks and lengths are equal and all three spans contain word 1, so the earliest start
    // wins; the equal-span flag does not bring back the two at 1-3.
    EXPECT_EQ(f.select(2, 1), (list{"PLACE:0-2"}));
    f.add(kSelPerson, 2, 4, 10);
    // 0-2 and 2-4 only touch, sharing no word, so both stay, while 1-3 overlaps each of them.
    EXPECT_EQ(f.select(3), (list{"PLACE:0-2", "PERSON:2-4"}));
  }
  {
    // Equal spans: the flag keeps both; without it only the first.
    select_fixture f("w0 w1 w2 w3");
    f.add(kSelPerson, 1, 3, 10);
    f.add(kSelPlace, 1, 3, 10);
    EXPECT_EQ(f.select(2, 1), (list{"PERSON:1-3", "PLACE:1-3"}));
    EXPECT_EQ(f.select(2, 0), (list{"PERSON:1-3"}));
    // In mode 3 of two overlapping equal ranks the shorter is output.
    f.add(kSelPlace, 1, 2, 10);
    EXPECT_EQ(f.select(3, 0), (list{"PLACE:1-2"}));
  }
  {
    // A filtered candidate blocks its words only in mode 3.
    select_fixture f("w0 w1 w2 w3");
    f.rules->output_filter_flag = 1;  // PERSON only
    f.add(kSelPlace, 0, 2, 30);
    f.add(kSelPerson, 1, 3, 10);
    EXPECT_EQ(f.select(2), (list{"PERSON:1-3"}));
    EXPECT_EQ(f.select(1), (list{"PERSON:1-3"}));
    // PLACE, rank 30, is not output itself but still holds word 1, which PERSON needs.
    EXPECT_EQ(f.select(3), (list{}));
    EXPECT_EQ(f.select(0), (list{"PERSON:1-3"}));
  }
}

TEST(ApplySelect, UniqueFactsMergeArgumentOrdersAndPositionsAreBytes) {
  select_fixture f("Ann met Bob. Bob met Ann.");
  // Words: Ann met Bob Bob met Ann (no word for the stops).
  auto fact = [&](uint32_t first_arg, uint32_t second_arg) {
    const ti_item* a1 = item_ti(f.items, first_arg);
    const ti_item* a2 = item_ti(f.items, second_arg);
    const uint32_t id =
        f.add(kSelPerson, std::min(a1->start, a2->start), std::max(a1->end, a2->end), 10, 2);
    add_relation_ti(f.items, TI_REL_PREDICATE_ARG, id, first_arg);
    add_relation_ti(f.items, TI_REL_PREDICATE_ARG, id, second_arg);
  };
  // The hand-laid spans below rely on this numbering.
  ASSERT_EQ(f.items->word_count, 6u);
  const uint32_t ann = f.add(kSelA, 0, 1, 10, 3), bob = f.add(kSelB, 2, 3, 10, 3);
  const uint32_t w_bob = 3;
  // The labels follow the order in the sentence, so here Bob is A and Ann is B, the reverse of the
  // first fact.
  const uint32_t bob2 = f.add(kSelA, w_bob, w_bob + 1, 10, 3);
  const uint32_t ann2 = f.add(kSelB, w_bob + 2, w_bob + 3, 10, 3);
  fact(ann, bob);
  fact(bob2, ann2);
  f.options->result_mode = 2;
  f.select(2);
  EXPECT_EQ(liti_fact_count(f.state), 2u);
  f.options->unique_facts = 1;
  f.select(2);
  ASSERT_EQ(liti_fact_count(f.state), 1u);
  EXPECT_EQ(liti_fact_arg_count(0, f.state), 2u);
  uint32_t sb, eb, sw, ew;
  ASSERT_EQ(liti_fact_positions(&sb, &eb, &sw, &ew, 0, f.state), 1);
  EXPECT_EQ(sb, 0u);
  // Byte ends are inclusive: "Ann met Bob" fills bytes 0 to 10. This also shows that the first
  // fact is the one kept.
  EXPECT_EQ(eb, 10u);
  d_string* name = new_d_string(16);
  d_string* text = new_d_string(16);
  ASSERT_EQ(liti_fact_arg(name, text, 0, 1, f.state, f.rules.get()), 1);
  EXPECT_STREQ(get_d_string(name), "B");
  EXPECT_STREQ(get_d_string(text), "Bob");
  // Arguments count from 0, so index 2 is past the end of two.
  EXPECT_EQ(liti_fact_arg(name, text, 0, 2, f.state, f.rules.get()), 0);
  free_d_string(name);
  free_d_string(text);
}
