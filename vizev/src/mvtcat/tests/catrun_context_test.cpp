// Rule-matching contexts and records: selection and its macro closure, count
// scaling, paragraph markers, field weights from a file, the result's span
// sorting and match recording, the rule term list and term hit slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvdt/int_lists.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_term_hits.h"
#include "testing/temp_path.h"

namespace {

// Checks direct selection first, then how expansion adds the rules that a selected rule reaches
// through its macros. The flag given at selection is what selected_by_expansion reports later,
// which keeps a rule picked by hand apart from one pulled in.
TEST(CatrunContext, SelectionAndMacroClosure) {
  mcatrules_context_own ctx{new_mcatrules_context()};
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->report_all_hits, 1);
  select_rule_mcatrules_context(ctx.get(), 4, 0);
  select_rule_mcatrules_context(ctx.get(), 4, 1);  // keeps its first flag
  EXPECT_EQ(selected_by_expansion_mcatrules_context(4, ctx.get()), 0);
  EXPECT_EQ(selected_by_expansion_mcatrules_context(9, ctx.get()), 0);
  EXPECT_EQ(ctx->selected_count, 1U);

  // Rule 4 refers to 1, rule 1 to 2 and 4, rule 2 to 1: a cycle.
  uint32_t macro_start[5] = {0, 2, 5, 0, 7};
  // Each start is an index into these words, and a list runs to MCAT_END_OF_LIST. Rule 1 starts at
  // word 2 and reads 2, 4; rule 2 starts at word 5 and reads 1; rule 4 starts at word 7 and reads
  // 1. Rules 0 and 3 share start 0, which is an end mark, so their lists are empty.
  uint32_t macro_words[10] = {
      MCAT_END_OF_LIST, MCAT_END_OF_LIST, 2, 4, MCAT_END_OF_LIST, 1, MCAT_END_OF_LIST, 1,
      MCAT_END_OF_LIST, MCAT_END_OF_LIST};
  mcatrules rules{};
  rules.rule_count = 5;
  rules.rule_macro_start = macro_start;
  rules.macro_words = macro_words;
  rules.macro_word_count = 10;
  expand_selection_mcatrules_context(ctx.get(), &rules);
  // From rule 4 the closure reaches 1, and from 1 it reaches 2, which makes three. The cycle leads
  // back to 4 and 1, but neither is counted twice. No list refers to rule 3, so it stays out.
  EXPECT_EQ(ctx->selected_count, 3U);
  EXPECT_EQ(is_selected_mcatrules_context(1, ctx.get()), 1);
  EXPECT_EQ(is_selected_mcatrules_context(2, ctx.get()), 1);
  EXPECT_EQ(is_selected_mcatrules_context(3, ctx.get()), 0);
  EXPECT_EQ(selected_by_expansion_mcatrules_context(1, ctx.get()), 1);
  // Rule 1 refers back to rule 4, but reaching it again does not turn a direct selection into an
  // expanded one.
  EXPECT_EQ(selected_by_expansion_mcatrules_context(4, ctx.get()), 0);
  clear_selection_mcatrules_context(ctx.get());
  EXPECT_EQ(is_selected_mcatrules_context(1, ctx.get()), 0);
}

TEST(CatrunContext, ScalingMarkersAndThreshold) {
  mcatrules_context_own ctx{new_mcatrules_context()};
  set_count_scaling_mcatrules_context(ctx.get(), 2);
  EXPECT_EQ(ctx->minoc_scale, 2.0F);
  // Neither 5 nor -1 takes effect: maxoc_scale still holds the 2 set before them.
  set_count_scaling_mcatrules_context(ctx.get(), 5);
  set_count_scaling_mcatrules_context(ctx.get(), -1);
  EXPECT_EQ(ctx->maxoc_scale, 2.0F);
  set_count_scaling_mcatrules_context(ctx.get(), 0);
  EXPECT_EQ(ctx->min_scale, 0.0F);

  EXPECT_EQ(add_paragraph_marker_mcatrules_context(ctx.get(), "p"), 1);
  EXPECT_EQ(is_paragraph_marker_mcatrules_context(ctx.get(), "p"), 1);
  EXPECT_EQ(is_paragraph_marker_mcatrules_context(ctx.get(), "br"), 0);
  // Raised by hand so that the check below can show the clear lowering this flag as well as
  // dropping the markers.
  ctx->markers_initialized = 1;
  clear_paragraph_markers_mcatrules_context(ctx.get());
  EXPECT_EQ(is_paragraph_marker_mcatrules_context(ctx.get(), "p"), 0);
  EXPECT_EQ(ctx->markers_initialized, 0);

  // The setters for method and threshold also raise a flag, which tells a value that was set from
  // one left alone.
  set_scoring_method_mcatrules_context(ctx.get(), 2);
  EXPECT_EQ(ctx->method_set, 1);
  set_threshold_mcatrules_context(ctx.get(), 0.5F);
  EXPECT_EQ(ctx->threshold_set, 1);
}

TEST(CatrunContext, FieldWeightsFile) {
  struct row {
    const char* text;
    int result;
    std::vector<std::pair<std::string, float>> weights;
  };
  // Text that is not a number, such as abc, reads as weight 0. A line with no colon, or with
  // nothing after it, makes the load return 0 and ends it there: head keeps its weight 1, while
  // the body line that follows adds nothing. An empty file loads successfully with no weights.
  const std::vector<row> rows = {
      {"", 1, {}},
      {"title:2.5\r\nbody:0.5\n", 1, {{"title", 2.5F}, {"body", 0.5F}}},
      {"title:abc\n", 1, {{"title", 0.0F}}},
      {"head:1\ntitle\nbody:2\n", 0, {{"head", 1.0F}}},
      {"title:\nbody:2\n", 0, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const std::string path = vizev_testing::temp_path("catrun_weights.txt");
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(r.text, f);
    // Closing writes out the buffered text, so it has to come before the load reads the same path.
    std::fclose(f);
    // Options are new for each row, so no weights carry over and the count below is that of this
    // file alone.
    mcatobj_options_own options{new_mcatobj_options()};
    EXPECT_EQ(load_field_weights_mcatobj_options(options.get(), path.c_str()), r.result);
    const mcatrules_context* ctx = options->rules_context;
    // A differing count stops the test here, because the loop indexes data by the expected size.
    ASSERT_EQ(ctx->field_weight_count, r.weights.size());
    for (uint32_t i = 0; i < r.weights.size(); ++i)
      EXPECT_EQ(ctx->field_weights->data[i], r.weights[i].second);
    std::remove(path.c_str());
  }
  // A null path and a file that cannot be opened give 0, the same result as a malformed line.
  mcatobj_options_own options{new_mcatobj_options()};
  EXPECT_EQ(load_field_weights_mcatobj_options(options.get(), nullptr), 0);
  EXPECT_EQ(load_field_weights_mcatobj_options(options.get(), "/nonexistent/weights"), 0);
}

TEST(CatrunContext, ResultSpansAndMatches) {
  mcat_result_own r{new_mcat_result()};
  ASSERT_NE(r, nullptr);
  // The pairs are 3-5, 1-9, 3-5 and 3-4. Sorting goes by first, then by last, and drops the
  // repeated 3-5, so the four spans become 1-9, 3-4, 3-5 and the call returns 3.
  const int32_t spans[] = {3, 5, 1, 9, 3, 5, 3, 4};
  for (uint32_t i = 0; i < 4; ++i) {
    set_d_int(r->hit_spans, 2 * i, spans[2 * i]);
    set_d_int(r->hit_spans, 2 * i + 1, spans[2 * i + 1]);
  }
  // The writes above fill only the array, so the number of spans has to be set by hand.
  r->span_count = 4;
  EXPECT_EQ(sort_spans_mcat_result(r.get()), 3U);
  const int32_t sorted[] = {1, 9, 3, 4, 3, 5};
  for (uint32_t k = 0; k < 3; ++k) {
    int32_t first = 0, last = 0;
    get_hit_span_mcat_result(&first, &last, k, r.get());
    EXPECT_EQ(first, sorted[2 * k]);
    EXPECT_EQ(last, sorted[2 * k + 1]);
  }
  EXPECT_EQ(get_rule_mcat_result(r.get(), 0), MV_NONE);

  // Two terms; term 1 is silent and labelled "lbl".
  uint32_t number[2] = {11, 12};
  uint8_t listed[2] = {1, 1};
  uint8_t has_label[2] = {0, 1};
  uint32_t label_offset[2] = {0, 0};
  uint32_t silent[2] = {0, 1};
  uint32_t rule_value[1] = {77};
  char labels[] = "lbl";
  mcatrules rules{};
  rules.term_count = 2;
  rules.rule_count = 1;
  rules.term_number = number;
  rules.term_listed = listed;
  rules.term_has_label = has_label;
  rules.term_label_offset = label_offset;
  rules.label_size = 4;
  rules.label_bytes = labels;
  rules.term_silent = silent;
  rules.rule_number_value = rule_value;
  mcat_term_hits_own hits{new_mcat_term_hits()};
  // Token t covers characters 10t to 10t + 4, so the tokens of a match can be read off its
  // character span.
  for (uint32_t t = 0; t < 10; ++t) {
    set_d_int(hits->token_offsets, 2 * t, static_cast<int32_t>(10 * t));
    set_d_int(hits->token_offsets, 2 * t + 1, static_cast<int32_t>(10 * t + 4));
  }
  // Two records of nine words each: term 0 on tokens 2 to 3, then term 1 on token 5.
  const int32_t records[2 * HIT_WORDS] = {0, 2, 3, 0, 0, 0, 1, 0, 0, 1, 5, 5, 0, 0, 0, 1, 1, 0};
  mcatrules_context_own ctx{new_mcatrules_context()};
  // The spans of the sorting check are still in the result and would add to the counts below.
  reset_mcat_result(r.get());
  record_matches_mcat_result(r.get(), 2, records, 1, 0, 0, hits.get(), &rules, ctx.get(), 0,
                             nullptr, nullptr);
  EXPECT_EQ(r->span_count, 2U);
  EXPECT_EQ(get_match_count_mcat_result(r.get(), 0), 2U);
  int32_t first = 0, last = 0;
  get_match_span_mcat_result(&first, &last, 0, 1, r.get());
  // Match 1 is the record on token 5, whose characters run from 50 to 54.
  EXPECT_EQ(first, 50);
  EXPECT_EQ(last, 54);
  EXPECT_EQ(get_d_int2(r->match_values, 0, 1), 12);
  // Term 0 has no label, so its info is MV_NONE. For term 1 the info is an offset into info_texts,
  // where the label starts.
  EXPECT_EQ(get_d_int2(r->match_infos, 0, 0), static_cast<int32_t>(MV_NONE));
  EXPECT_EQ(std::string(get_d_string(r->info_texts) + get_d_int2(r->match_infos, 0, 1)), "lbl");
  EXPECT_EQ(get_d_int(r->rule_values, 0), 77);
  // Silent hits are left out when not every hit is reported.
  set_report_all_hits_mcatrules_context(ctx.get(), 0);
  reset_mcat_result(r.get());
  record_matches_mcat_result(r.get(), 2, records, 1, 0, 0, hits.get(), &rules, ctx.get(), 0,
                             nullptr, nullptr);
  EXPECT_EQ(r->span_count, 1U);
}

TEST(CatrunContext, RuleTermListAndTermHits) {
  rule_term_list_own list{new_rule_term_list()};
  const int32_t a[HIT_WORDS] = {3, 1, 1, 0, 0, 0, 1, 3, 7};
  const int32_t b[HIT_WORDS] = {3, 4, 4, 0, 0, 0, 1, 3, 8};
  const int32_t c[HIT_WORDS] = {5, 6, 6, 0, 0, 0, 1, 5, 9};
  ASSERT_EQ(add_hit_rule_term_list(list.get(), 3, a, 1), 1);
  ASSERT_EQ(add_hit_rule_term_list(list.get(), 3, b, 1), 1);
  ASSERT_EQ(add_hit_rule_term_list(list.get(), 5, c, 0), 1);
  // Hits of one term share an entry, so a and b fill the first and c opens the second. The entry's
  // weight number is the 7 that ends the first hit; the 8 of the second hit does not replace it.
  EXPECT_EQ(list->entry_count, 2U);
  EXPECT_EQ(get_d_int(list->entry_occurrences, 0), 2);
  EXPECT_EQ(get_d_int(list->entry_stored, 0), 2);
  EXPECT_EQ(get_d_int(list->entry_weight_numbers, 0), 7);
  // With 0 as its last argument the call opens an entry for term 5 but keeps no record, so the
  // stored words are those of a and b.
  EXPECT_EQ(get_d_int(list->entry_stored, 1), 0);
  EXPECT_EQ(list->stored_words, 2 * HIT_WORDS);
  reset_rule_term_list(list.get());
  EXPECT_EQ(list->entry_count, 0U);

  uint32_t active[3] = {1, 1, 0};
  uint32_t term_rule[3] = {0, 1, 1};
  mcatrules rules{};
  rules.term_count = 3;
  rules.rule_count = 2;
  rules.term_active = active;
  rules.term_rule = term_rule;
  mcat_term_hits_own hits{new_mcat_term_hits()};
  reset_mcat_term_hits(hits.get(), &rules);
  int32_t two[2 * HIT_WORDS] = {};
  ASSERT_EQ(add_term_hits_mcat_term_hits(hits.get(), 1, 2, two, nullptr, 0, &rules), 1);
  ASSERT_EQ(add_term_hits_mcat_term_hits(hits.get(), 0, 0, nullptr, nullptr, 0, &rules), 1);
  ASSERT_EQ(add_term_hits_mcat_term_hits(hits.get(), 2, 0, nullptr, nullptr, 0, &rules), 1);
  // Term 2 is inactive: adding it succeeds but takes no slot. Term 0 is active and gets one even
  // without hits. Slots follow the order of the calls, so slot 0 belongs to term 1, whose rule is
  // 1.
  EXPECT_EQ(hits->slot_count, 2U);
  EXPECT_EQ(get_d_int(hits->slot_rules, 0), 1);
  EXPECT_EQ(get_d_int(hits->level_slot_counts, 0), 2);
  // Unlike the holders above, this plain pointer must be freed by hand. The checks in between are
  // EXPECT, so a failing one still lets the test reach the free.
  d_string* out = new_d_string(10);
  EXPECT_EQ(get_int_lists(out, 0, hits->slot_hits, nullptr), 2U);
  EXPECT_EQ(get_int_lists(out, 1, hits->slot_hits, nullptr), 1U);
  free_d_string(out);
}

}  // namespace
