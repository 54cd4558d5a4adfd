// Concept terms at categorization: the rule set's concept matcher runs once
// over the whole text and each span takes up the matches that lie inside
// it. The categories, scores and match spans must be those of matching the
// concepts span by span through each field's term matcher (the route taken
// when the rule set has no concept matcher of its own), and a concept term
// that needs several different matched texts counts only once the text
// has that many.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtcat/tests/concepts_fixture.h"

namespace {

// "hue" is found in "colour" and "hue", "tone" in "dark".
concepts* hue_and_tone() {
  return concepts_fixture::classifier_set({"hue", "tone"}, {"colour,\nhue,\n", "dark,\n"});
}

// What a category holds: its score and its match spans.
struct found {
  float score = 0;
  std::vector<std::pair<int32_t, int32_t>> spans;
  bool operator==(const found& o) const { return score == o.score && spans == o.spans; }
};

struct catrun_concept_run : catrules_test::files {
  mcatobj_result_own result{new_mcatobj_result()};
  mcatobj_context_own context{new_mcatobj_context()};
  concepts* set = nullptr;

  void SetUp() override {
    catrules_test::files::SetUp();
    set = hue_and_tone();
    ASSERT_NE(set, nullptr);
    ref_take(set->refcount);  // the test's own count
  }
  void TearDown() override { free_concepts(set, 0); }

  mcatobj* build(const std::vector<std::string>& definitions) {
    const std::string base = write("defs.txt", definitions);
    const std::string sentences = separator_tokenizer("ends.stkz", {"."});
    return build_mcatobj(base.c_str(), tokenizer_path.c_str(), sentences.c_str(), nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr,
                         nullptr, 1, nullptr, nullptr, set, "*", 0, nullptr, nullptr, nullptr, 0,
                         nullptr);
  }
  std::map<std::string, found> run(const mcatobj* o, const char* text, int32_t method) {
    set_scoring_method_mcatobj_options(context->options, method);
    set_positions_and_details_mcatobj_options(context->options, 1);
    const uint32_t n =
        categorize_text_mcatobj(result.get(), text, o, context->options, context.get());
    std::map<std::string, found> out;
    for (uint32_t i = 0; i < n; ++i) {
      found f;
      f.score = get_score_mcatobj_result(result.get(), i);
      for (uint32_t j = 0; j < get_match_count_mcatobj_result(result.get(), i); ++j) {
        int32_t first = 0;
        int32_t last = 0;
        get_match_span_mcatobj_result(&first, &last, result.get(), i, j);
        f.spans.emplace_back(first, last);
      }
      out[get_name_mcatobj_result(result.get(), i)] = f;
    }
    return out;
  }
  // The same text matched with the concepts found span by span.
  std::map<std::string, found> run_span_by_span(const mcatobj* o, const char* text,
                                                int32_t method) {
    mcatrules* r = o->rules;
    mcat_concept_matcher* global = r->concept_matcher;
    r->concept_matcher = nullptr;
    std::map<std::string, found> out = run(o, text, method);
    r->concept_matcher = global;
    return out;
  }
  static std::set<std::string> names(const std::map<std::string, found>& m) {
    std::set<std::string> out;
    for (const auto& [name, f] : m) out.insert(name);
    return out;
  }
};

TEST_F(catrun_concept_run, EqualsSpanBySpanMatching) {
  mcatobj_own o(build({
      "1:paint:(AND,\"[hue]\",\"wall\")",
      "2:mood:(OR,\"[tone]\",\"gloom\")",
      "3:sentpaint:(SENT,\"[hue]\",\"wall\")",
      "4:near:(DIST_2,\"[tone]\",\"[hue]\")",
  }));
  ASSERT_TRUE(o);
  ASSERT_NE(o->rules->concept_matcher, nullptr);
  ASSERT_NE(o->rules->sentence_tokenizer, nullptr);
  // A plain reading: the categories each text must get.
  const std::pair<const char*, std::set<std::string>> rows[] = {
      {"the colour of the wall", {"paint", "sentpaint"}},
      {"a hue here. a wall there", {"paint"}},
      {"a dark hue. the wall. colour", {"paint", "mood", "near"}},
      {"dark. gloom. the dark colour is on the wall. hue", {"paint", "mood", "near", "sentpaint"}},
      {"dark rooms and big halls and a hue", {"mood"}},
      {"hue and tone", {}},
  };
  for (const auto& [text, expected] : rows) {
    for (const int32_t method : {0, 1, 2, 3}) {
      const std::map<std::string, found> once = run(o.get(), text, method);
      const std::map<std::string, found> spans = run_span_by_span(o.get(), text, method);
      EXPECT_EQ(names(once), expected) << text << " method " << method;
      EXPECT_TRUE(once == spans) << text << " method " << method;
    }
  }
}

// "[hue]_U:2": the concept counts once two different texts stand for it;
// then every hit held back counts with it.
TEST_F(catrun_concept_run, TermNeedingTwoDifferentTextsWaitsForThem) {
  mcatobj_own o(build({
      "1:paint:(AND,\"[hue]_U:2\",\"wall\")",
      "2:hues:(OR,\"[hue]_U:2\")",
  }));
  ASSERT_TRUE(o);
  ASSERT_NE(o->rules->unique_terms, nullptr);
  struct row {
    const char* text;
    std::set<std::string> categories;
    float hue_score;  // occurrences under method 2
  };
  const row rows[] = {
      {"colour wall", {}, 0},
      {"colour. colour wall", {}, 0},
      {"colour hue wall", {"paint", "hues"}, 2},
      {"colour. colour. the hue wall", {"paint", "hues"}, 3},
      {"hue colour hue", {"hues"}, 3},
  };
  for (const row& r : rows) {
    const std::map<std::string, found> m = run(o.get(), r.text, 2);
    EXPECT_EQ(names(m), r.categories) << r.text;
    if (r.hue_score > 0) {
      ASSERT_EQ(m.count("hues"), 1u) << r.text;
      EXPECT_EQ(m.at("hues").score, r.hue_score) << r.text;
    }
    EXPECT_EQ(names(run(o.get(), r.text, 0)), r.categories) << r.text;
  }
}

}  // namespace
