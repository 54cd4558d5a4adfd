// Categorizing texts with a category object: three topics (AND, OR, SENT,
// DIST and NOTIN rules) over a four-sentence text under scoring methods 0
// to 3, with the scores worked out by hand; thresholds, weights and
// passing_only; the object saved and loaded gives the same result; the
// result accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/at_l44_build.h"
#include "mvfs/fsobject.h"
#include "mvltk/aut_tokenizer.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/categorize_mcatrules.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/catrun/relevance.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Tokens: S0 The0 engine1 and2 the3 wheel4; S1 An5 apple6 fell7 on8 a9
// pear10 and11 an12 apple13; S2 The14 red15 fox16 saw17 a18 big19 dog20;
// S3 A21 dog22 barked23. 24 tokens.
const char* const kText =
    "The engine and the wheel. An apple fell on a pear and an apple. "
    "The red fox saw a big dog. A dog barked.";

using ranking = std::vector<std::pair<std::string, float>>;

struct catobj_categorize : catrules_test::files {
  mcatobj_own object;
  mcatobj_result_own result{new_mcatobj_result()};
  mcatobj_context_own context{new_mcatobj_context()};

  mcatobj* build(const std::vector<std::string>& weights) {
    std::string base =
        write("topics.txt",
              {"1:motor:(AND,\"engine\",\"wheel\")", "2:fruit:(OR,\"apple\",\"pear\",\"plum\")",
               "3:animal:(AND,(SENT,\"big\",\"dog\"),(DIST_2,\"red\",\"fox\"),"
               "(NOTIN,\"dog\",\"hot dog\"))",
               "4:space:(AND,\"rocket\",\"moon\")"});
    if (!weights.empty()) write("topics.txt.wt", weights);
    // Sentences end at full stops.
    const std::string sentences = separator_tokenizer("stops.stkz", {"."});
    return build_mcatobj(base.c_str(), tokenizer_path.c_str(), sentences.c_str(), nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr,
                         nullptr, 1, nullptr, nullptr, nullptr, "*", 0, nullptr, nullptr, nullptr,
                         0, nullptr);
  }
  void SetUp() override {
    catrules_test::files::SetUp();
    ASSERT_TRUE(result);
    ASSERT_TRUE(context);
  }
  ranking run(const mcatobj* o, int32_t method, const char* text = kText) {
    set_scoring_method_mcatobj_options(context->options, method);
    const uint32_t n =
        categorize_text_mcatobj(result.get(), text, o, context->options, context.get());
    ranking out;
    for (uint32_t i = 0; i < n; ++i)
      out.emplace_back(get_name_mcatobj_result(result.get(), i),
                       get_score_mcatobj_result(result.get(), i));
    return out;
  }
};

void expect_ranking(const ranking& got, const ranking& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_FLOAT_EQ(got[i].second, want[i].second) << got[i].first;
  }
}

TEST_F(catobj_categorize, ThreeTopicsUnderEachMethod) {
  object.reset(build({}));
  ASSERT_TRUE(object);
  ASSERT_NE(object->rules->sentence_tokenizer, nullptr);
  // Method 0: every rule that holds, in the order of its first hit.
  expect_ranking(run(object.get(), 0), {{"motor", 0}, {"fruit", 0}, {"animal", 0}});
  // Method 1: AND 2/3; OR (2 - 1)/3 + 1; the AND of SENT (2/3), DIST (2/3)
  // and NOTIN (1) is 7/3 / 4.
  expect_ranking(run(object.get(), 1),
                 {{"fruit", 4.0F / 3.0F}, {"motor", 2.0F / 3.0F}, {"animal", 7.0F / 12.0F}});
  // Method 2 sums occurrences: SENT 1 + 2, DIST 1 + 1, NOTIN 2.
  expect_ranking(run(object.get(), 2), {{"animal", 7}, {"fruit", 3}, {"motor", 2}});
  // Method 3 (24 tokens, bands up to 8, 16 and 24; hits from token 11 on
  // count): motor has none, 0 raised by 1 for a first hit in the first 12
  // tokens; fruit has apple 13 in band 1, total 1 gives 0.2 x 10, raised by
  // 1; animal has 15 in band 1 and 16, 19, 20, 20, 22 in band 2, total 6
  // gives 0.8 x 10, not raised (first hit at 15).
  expect_ranking(run(object.get(), 3), {{"animal", 8}, {"fruit", 3}, {"motor", 1}});
  // A text with no term of any rule.
  EXPECT_TRUE(run(object.get(), 1, "Nothing to see here.").empty());
  EXPECT_EQ(get_id_mcatobj_result(result.get(), 0), MV_NONE);
  EXPECT_EQ(get_name_mcatobj_result(result.get(), 0), nullptr);
  EXPECT_EQ(get_passed_mcatobj_result(result.get(), 0), 1);
}

TEST_F(catobj_categorize, ScoreThresholdOfMethodTwo) {
  object.reset(build({}));
  ASSERT_TRUE(object);
  // A score below the threshold is dropped, an equal one kept.
  set_threshold_mcatobj_options(context->options, 3.0F);
  expect_ranking(run(object.get(), 2), {{"animal", 7}, {"fruit", 3}});
  set_threshold_mcatobj_options(context->options, 3.5F);
  expect_ranking(run(object.get(), 2), {{"animal", 7}});
}

TEST_F(catobj_categorize, ThresholdsWeightsAndPassingOnly) {
  // Weighted: motor 2/3 x 0.6 = 0.4, fruit 4/3 x 0.375 = 0.5, animal
  // 7/12 x 1.2 = 0.7; every threshold 0.5.
  object.reset(build({"0", "motor:0:0.6:0.5", "fruit:0:0.375:0.5", "animal:0:1.2:0.5"}));
  ASSERT_TRUE(object);
  ASSERT_EQ(object->has_weights, 1);
  ASSERT_EQ(object->has_thresholds, 1);
  expect_ranking(run(object.get(), 1), {{"animal", 0.7F}, {"fruit", 0.5F}, {"motor", 0.4F}});
  EXPECT_EQ(get_passed_mcatobj_result(result.get(), 0), 1);
  EXPECT_EQ(get_passed_mcatobj_result(result.get(), 1), 1);
  EXPECT_EQ(get_passed_mcatobj_result(result.get(), 2), 0);
  EXPECT_EQ(get_id_mcatobj_result(result.get(), 0), 3u);
  // passing_only leaves the category below its threshold out.
  set_passing_only_mcatobj_options(context->options, 1);
  expect_ranking(run(object.get(), 1), {{"animal", 0.7F}, {"fruit", 0.5F}});
  // Saved in the newest layout and loaded, the object gives the same.
  std::string path = dir.file("topics.mco");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(save_mcatobj(f, object.get()), 1);
  std::fclose(f);
  mcatobj_own loaded(load_mcatobj(path.c_str()));
  ASSERT_TRUE(loaded);
  expect_ranking(run(loaded.get(), 1), {{"animal", 0.7F}, {"fruit", 0.5F}});
  set_passing_only_mcatobj_options(context->options, 0);
  for (int32_t method = 0; method <= 3; ++method)
    expect_ranking(run(loaded.get(), method), run(object.get(), method));
}

TEST_F(catobj_categorize, WithoutWeightsAFailingCategoryStays) {
  object.reset(build({"0:0.5"}));
  ASSERT_TRUE(object);
  ASSERT_EQ(object->has_thresholds, 1);
  object->has_weights = 0;
  // The fallback threshold 0.5: motor (2/3) passes, animal (7/12) too.
  ranking r = run(object.get(), 1);
  ASSERT_EQ(r.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(get_passed_mcatobj_result(result.get(), i), 1);
  // The options' default threshold comes before the fallback.
  set_default_threshold_mcatobj_options(context->options, 0.6F);
  set_passing_only_mcatobj_options(context->options, 1);
  r = run(object.get(), 1);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(get_passed_mcatobj_result(result.get(), 2), 0);
}

TEST_F(catobj_categorize, SuppressedCategoriesAndMatchAccessors) {
  object.reset(build({"0", "motor:0:1:0:1"}));
  ASSERT_TRUE(object);
  // motor is suppressed: the slots differ from the ranks of the rule result.
  set_collect_matched_terms_mcatrules_context(context->options->rules_context, 1);
  set_positions_and_details_mcatobj_options(context->options, 1);
  expect_ranking(run(object.get(), 0), {{"fruit", 0}, {"animal", 0}});
  EXPECT_EQ(get_match_total_mcatobj_result(result.get()), 3u);
  // fruit: apple, pear, apple; its matched terms are apple and pear.
  EXPECT_EQ(get_match_count_mcatobj_result(result.get(), 0), 3u);
  int32_t first = -1;
  int32_t last = -1;
  get_match_span_mcatobj_result(&first, &last, result.get(), 0, 0);
  EXPECT_EQ(std::string(kText + first, static_cast<size_t>(last - first + 1)), "apple");
  EXPECT_EQ(get_matched_term_count_mcatobj_result(result.get(), 0), 2u);
  EXPECT_EQ(get_matched_term_mcatobj_result(result.get(), 0, 0), 0);
  EXPECT_EQ(get_matched_term_mcatobj_result(result.get(), 0, 1), 1);
  EXPECT_EQ(get_matched_term_mcatobj_result(result.get(), 0, 2), -1);
  EXPECT_EQ(get_matched_term_mcatobj_result(result.get(), 5, 0), -1);
  // Every category suppressed: nothing, whatever the text.
  for (uint32_t c = 0; c < object->rule_category_count; ++c) object->suppressed[c] = 1;
  EXPECT_TRUE(run(object.get(), 1).empty());
}

TEST_F(catobj_categorize, DocumentHolderAndMetadataReset) {
  object.reset(build({}));
  ASSERT_TRUE(object);
  mcat_document_input* holder = context->document_holder;
  set_format_mcat_document_input(holder, "html");
  set_text_mcat_document_input(holder, "<b>engine</b> <i class=\"wheel\">wheel</i>");
  set_scoring_method_mcatobj_options(context->options, 1);
  ASSERT_EQ(categorize_mcatobj(result.get(), holder, object.get(), context->options, context.get()),
            1u);
  EXPECT_STREQ(get_name_mcatobj_result(result.get(), 0), "motor");
  EXPECT_EQ(get_description_mcatobj_result(result.get(), 0), nullptr);
  EXPECT_EQ(categorize_mcatobj(result.get(), holder, nullptr, context->options, context.get()), 0u);
  // The default scoring mode of the rule set applies when none was set.
  mcatobj_options_own fresh(new_mcatobj_options());
  ASSERT_EQ(categorize_mcatobj(result.get(), holder, object.get(), fresh.get(), context.get()), 1u);
  EXPECT_EQ(fresh->rules_context->scoring_method, 2);
}

TEST_F(catobj_categorize, ParagraphMarkersAndParagraphs) {
  std::string base = write("par.txt", {"1:same:(PAR,\"red\",\"fox\")"});
  // The separator list names three marks.
  mcatobj_own o(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                              nullptr, "<br/>,<p>,ab c", nullptr, nullptr, 0, 2, 0, nullptr,
                              nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, "*", 0,
                              nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(o);
  ASSERT_EQ(o->rules->uses_paragraphs, 1u);
  ASSERT_NE(o->rules->paragraph_tokenizer, nullptr);
  // Markers: each mark read backwards without its brackets and slashes.
  mcatrules_context* rc = context->options->rules_context;
  set_paragraph_markers_to_ignore_tag_mcatrules_context(rc, o->rules);
  EXPECT_EQ(rc->markers_initialized, 1);
  EXPECT_EQ(rc->paragraph_markers_active, 1);
  for (const char* m : {"p", "rb", "ba"})
    EXPECT_EQ(is_paragraph_marker_mcatrules_context(rc, m), 1) << m;
  // Paragraphs end at the marks.
  EXPECT_EQ(run(o.get(), 1, "a red fox <p> no more").size(), 1u);
  EXPECT_EQ(run(o.get(), 1, "a red <p> fox").size(), 0u);
  // A paragraph tokenizer of another kind has no such automaton.
  vizev_testing::recording_handler handler;
  free_tokenizer(o->rules->paragraph_tokenizer, 0);
  o->rules->paragraph_tokenizer =
      new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[a-z]"));
  ++o->rules->paragraph_tokenizer->refcount;
  mcatrules_context_own fresh(new_mcatrules_context());
  set_paragraph_markers_to_ignore_tag_mcatrules_context(fresh.get(), o->rules);
  EXPECT_TRUE(handler.saw(0, "FSO in paragraph FPAT must be of type AT_L13\n"));
  EXPECT_EQ(fresh->markers_initialized, 1);
  EXPECT_EQ(fresh->paragraph_markers_active, 0);
}

TEST(CatobjDocument, TextFormatAndRelease) {
  category_document* d = new_category_document();
  ASSERT_NE(d, nullptr);
  set_format_category_document(d, "xml");
  EXPECT_EQ(d->is_xml, 1);
  set_format_category_document(d, "Xml");
  EXPECT_EQ(d->is_xml, 0);
  d->prepared = 1;
  ASSERT_EQ(set_text_category_document(d, "some text"), 1);
  EXPECT_EQ(d->prepared, 0);
  EXPECT_STREQ(get_d_string(d->text), "some text");
  set_format_category_document(d, "XML");
  reset_category_document(d);
  EXPECT_EQ(d->is_xml, 0);
  EXPECT_STREQ(get_d_string(d->text), "");
  free_category_document(d, 0);
}

TEST(CatobjRelevance, TableCorners) {
  EXPECT_FLOAT_EQ(band_relevance(11, 3000), 0.6F);
  EXPECT_FLOAT_EQ(total_relevance(39, 200), 1.0F);
}

}  // namespace

namespace {

// The document input: its format by name, its members, and its document
// freed with it whatever owner frees the input (the leak checker of the
// sanitized run sees a document left behind).
TEST(McatDocumentInput, FormatMembersAndRelease) {
  mcat_document_input* input = new_mcat_document_input();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(get_format_mcat_document_input(input), 1);
  EXPECT_NE(get_xml_tree_mcat_document_input(input), nullptr);  // empty until filled
  EXPECT_EQ(get_xml_reader_mcat_document_input(input), nullptr);
  const std::pair<const char*, int32_t> formats[] = {{"txt", 0}, {"TEXT", 0}, {"xml", 1},
                                                     {"Xml", 1}, {"html", 0}, {"other", 0}};
  for (const auto& [name, format] : formats) {
    set_format_mcat_document_input(input, name);
    EXPECT_EQ(get_format_mcat_document_input(input), format) << name;
  }
  EXPECT_EQ(set_text_mcat_document_input(input, "a text"), 1);
  input->owner = 7;
  const int32_t count = input->refcount;
  free_mcat_document_input(input, 3);  // another owner: nothing happens
  EXPECT_EQ(input->refcount, count);
  EXPECT_NE(input->document, nullptr);
  free_mcat_document_input(input, 7);
}

}  // namespace
