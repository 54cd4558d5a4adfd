// Concept terms of category rules: "[NAME]" terms of a rule file become
// concept terms when the category object build is given a concept set (or a
// concepts file); the rule set then carries a global concept matcher whose
// action sets lead, per field slot, to the terms that name the concept.
// Objects saved and loaded categorize the same; a rule set written without
// its concept set reads back without it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_engine.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/catrun/mcatrules_io.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// "hue" is found in "colour" and "hue", "tone" in "dark".
concepts* hue_and_tone() {
  return concepts_fixture::classifier_set({"hue", "tone"}, {"colour,\nhue,\n", "dark,\n"});
}

const std::vector<std::string> kDefinitions = {
    "1:paint:(AND,\"[hue]\",\"wall\")",
    "2:mood:(OR,\"[tone]\",\"gloom\")",
    "3:plain:(OR,\"wall\")",
};

// What must hold for each text: a concept word stands for its concept.
struct row {
  const char* text;
  std::set<std::string> categories;
};
const row kRows[] = {
    {"the colour of the wall", {"paint", "plain"}},
    {"a hue on a wall", {"paint", "plain"}},
    {"a dark room", {"mood"}},
    {"gloom", {"mood"}},
    {"colour alone", {}},
    {"hue and tone", {}},  // the concept names are not words of the concepts
    {"dark wall colour", {"paint", "mood", "plain"}},
};

struct catrules_concept_terms : catrules_test::files {
  mcatobj_result_own result{new_mcatobj_result()};
  mcatobj_context_own context{new_mcatobj_context()};

  mcatobj* build(concepts* set, const char* concepts_file) {
    const std::string base = write("defs.txt", kDefinitions);
    return build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, concepts_file,
                         nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr,
                         nullptr, 1, nullptr, nullptr, set, "*", 0, nullptr, nullptr, nullptr, 0,
                         nullptr);
  }
  std::set<std::string> run(const mcatobj* o, const char* text) {
    set_scoring_method_mcatobj_options(context->options, 0);
    const uint32_t n =
        categorize_text_mcatobj(result.get(), text, o, context->options, context.get());
    std::set<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.insert(get_name_mcatobj_result(result.get(), i));
    return out;
  }
  void expect_rows(const mcatobj* o) {
    for (const row& r : kRows) EXPECT_EQ(run(o, r.text), r.categories) << r.text;
  }
};

// The terms of a rule, in term order.
std::set<uint32_t> terms_of_rule(const mcatrules* r, uint32_t rule) {
  std::set<uint32_t> out;
  for (uint32_t t = 0; t < r->term_count; ++t)
    if (r->term_rule[t] == rule) out.insert(t);
  return out;
}

// The terms that the global concept matcher's action for a concept reaches
// in a field slot.
std::set<uint32_t> global_terms(const mcatrules* r, const char* concept_name, uint32_t slot) {
  std::set<uint32_t> out;
  const mcat_concept_matcher* m = r->concept_matcher;
  const uint32_t index = find_hash_string(concept_name, m->concept_index);
  if (index >= m->concept_count || m->action_table[index] == 0) return out;
  const uint32_t global = m->action_table[index] - 1;
  if (global >= r->concept_id_count) return out;
  const uint32_t at = r->concept_ids[global] + slot;
  if (at >= r->concept_offset_count) return out;
  const uint32_t set = r->concept_offsets[at];
  if (set >= r->action_set_count) return out;
  for (uint32_t k = r->action_set_start[set];
       k < r->action_member_count && r->action_members[k] != MCAT_END_OF_LIST; ++k)
    out.insert(r->action_members[k]);
  return out;
}

TEST_F(catrules_concept_terms, AGivenConceptSetMakesConceptTerms) {
  concepts* set = hue_and_tone();
  ASSERT_NE(set, nullptr);
  ref_take(set->refcount);  // the test's own count
  mcatobj_own o(build(set, nullptr));
  ASSERT_TRUE(o);
  const mcatrules* r = o->rules;
  ASSERT_NE(r->concept_matcher, nullptr);
  EXPECT_EQ(r->concept_matcher->concept_set, set);
  EXPECT_NE(r->concept_matcher->tokenizer, nullptr);
  EXPECT_EQ(r->concept_matcher->concept_count, 2u);
  // The one field "all": [hue] is term 0 of rule 0, [tone] term 0 of rule 1.
  ASSERT_EQ(r->fields->declared_count, 1u);
  const std::set<uint32_t> hue = terms_of_rule(r, 0);
  const std::set<uint32_t> tone = terms_of_rule(r, 1);
  ASSERT_EQ(hue.size(), 2u);
  ASSERT_EQ(tone.size(), 2u);
  EXPECT_EQ(global_terms(r, "hue", 0), std::set<uint32_t>{*hue.begin()});
  EXPECT_EQ(global_terms(r, "tone", 0), std::set<uint32_t>{*tone.begin()});
  expect_rows(o.get());
  // The categorizer's option chooses the extraction of concept terms: with
  // 1 (the default entry) the set's relation rules are left out.
  const mcat_matcher_work* work = context->engine->matcher_work;
  EXPECT_EQ(work->concepts_without_relations, 1);
  categorize_text_mcatobj_option0(result.get(), "the colour of the wall", o.get(), context->options,
                                  context.get());
  EXPECT_EQ(work->concepts_without_relations, 0);
  EXPECT_NE(get_name_mcatobj_result(result.get(), 0), nullptr);

  // Saved with the set and loaded: the same answers.
  const std::string path = dir.file("defs.mco");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(save_mcatobj(f, o.get()), 1);
  ASSERT_EQ(fclose_file(f), 0);
  mcatobj_own loaded(load_mcatobj(path.c_str()));
  ASSERT_TRUE(loaded);
  ASSERT_NE(loaded->rules->concept_matcher, nullptr);
  EXPECT_NE(loaded->rules->concept_matcher->concept_set, nullptr);
  EXPECT_EQ(global_terms(loaded->rules, "hue", 0), global_terms(r, "hue", 0));
  expect_rows(loaded.get());

  // The rule set with and without its concept set: the second reads back
  // with a global matcher that holds none, and writes what it reads as.
  auto write_of = [](const mcatrules* x, int omit) {
    return stream_bytes::written([&](FILE* s) { EXPECT_EQ(write_mcatrules(s, x, omit), 1); });
  };
  const std::string without = write_of(r, 1);
  EXPECT_LT(without.size(), write_of(r, 0).size());
  mcatrules* back = stream_bytes::read_back(without, read_mcatrules);
  ASSERT_NE(back, nullptr);
  ++back->refcount;
  ASSERT_NE(back->concept_matcher, nullptr);
  EXPECT_EQ(back->concept_matcher->concept_set, nullptr);
  EXPECT_NE(back->concept_matcher->tokenizer, nullptr);
  EXPECT_EQ(back->concept_id_count, r->concept_id_count);
  EXPECT_EQ(back->concept_offset_count, r->concept_offset_count);
  const std::string again = write_of(back, 1);
  mcatrules* twice = stream_bytes::read_back(again, read_mcatrules);
  ASSERT_NE(twice, nullptr);
  ++twice->refcount;
  EXPECT_TRUE(write_of(twice, 1) == again);
  free_mcatrules(twice, 0);
  free_mcatrules(back, 0);
  free_concepts(set, 0);
}

TEST_F(catrules_concept_terms, AConceptsFileMakesConceptTerms) {
  concepts* set = hue_and_tone();
  ASSERT_NE(set, nullptr);
  ref_take(set->refcount);
  const std::string path = dir.file("colours.cpt");
  ASSERT_EQ(save_concepts(path.c_str(), set), 1);
  free_concepts(set, 0);
  mcatobj_own o(build(nullptr, path.c_str()));
  ASSERT_TRUE(o);
  ASSERT_NE(o->rules->concept_matcher, nullptr);
  EXPECT_NE(o->rules->concept_matcher->concept_set, nullptr);
  expect_rows(o.get());
  // A concepts file that cannot be read fails the build.
  vizev_testing::recording_handler handler;
  EXPECT_FALSE(mcatobj_own(build(nullptr, dir.file("missing.cpt").c_str())));
  EXPECT_TRUE(handler.saw(0));
}

TEST_F(catrules_concept_terms, WithoutConceptsTermsStayPlain) {
  mcatobj_own o(build(nullptr, nullptr));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->rules->concept_matcher, nullptr);
  EXPECT_EQ(run(o.get(), "the colour of the wall"), std::set<std::string>{"plain"});
}

}  // namespace
