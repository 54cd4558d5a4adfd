// Conditional classifier entries: "__MVIF:{rule}:" and "__MVUNLESS:{rule}:"
// entries count only when the text does, or does not, hold the category
// rule. Built into the pattern data's condition category object, matched
// by extraction, stored and read back, and checked against a plain reading
// of the rule over random texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mvstd/d_string.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "testing/stream_bytes.h"

namespace {

using strings = std::vector<std::string>;

struct concepts_conditions : catrules_test::files {
  // Car: "jaguar" in a text about an engine or a wheel; Animal: "jaguar"
  // in any other text; Cat: "puma" always.
  concepts* build() {
    const std::string cars = write("cars.txt", {"jaguar,__MVIF:{(OR,\"engine\",\"wheel\")}:car"});
    const std::string animals = write(
        "animals.txt", {"jaguar,__MVUNLESS:{(OR,\"engine\",\"wheel\")}:animal", "puma,feline"});
    const std::string path = write(
        "set.cfg", {"TAGGER=", "LEXSYNTAX=", "TOKENIZER=" + tokenizer_path,
                    "CASE_SEMANTIC=" + write("case.txt", {}), "CONCEPT=Car:CLASSIFIER:" + cars,
                    "CONCEPT=Animal:CLASSIFIER:" + animals});
    return build_simple_concepts(path.c_str(), dir.file("set").c_str());
  }
};

// "name:text@first-last=info" per reported result.
strings rows(const concepts* set, const std::string& text) {
  concepts_context* ctx = new_concepts_context();
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  set_match_type_concepts_context(ctx, 0);
  std::string copy = text;
  extract_concepts(result, copy.data(), set, ctx, work);
  strings out;
  d_string* name = new_d_string(16);
  d_string* part = new_d_string(16);
  d_string* info = new_d_string(16);
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i) {
    uint32_t s = 0, e = 0;
    get_match_name_concepts_result(name, i, set, result);
    get_match_text_concepts_result(part, i, result);
    get_match_info_concepts_result(info, i, result);
    get_match_offsets_concepts_result(&s, &e, i, result);
    out.push_back(std::string(name->buf) + ":" + part->buf + "@" + std::to_string(s) + "-" +
                  std::to_string(e) + "=" + info->buf);
  }
  free_d_string(name);
  free_d_string(part);
  free_d_string(info);
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  return out;
}

TEST_F(concepts_conditions, EntriesCountByTheirConditions) {
  concepts* set = build();
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->tx_data_, nullptr);
  ASSERT_NE(set->tx_data_->mcatobj_, nullptr);
  const strings about_cars = {"Car:jaguar@2-7=car", "Animal:puma@15-18=feline"};
  const strings about_cats = {"Animal:jaguar@2-7=animal", "Animal:puma@15-18=feline"};
  EXPECT_EQ(rows(set, "a jaguar and a puma, one wheel."), about_cars);
  EXPECT_EQ(rows(set, "a jaguar and a puma, one tail."), about_cats);
  // Stored and read back, the set decides alike.
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_concepts_file(f, set), 1); });
  free_concepts(set, 0);
  const std::string path = dir.file("set.concepts");
  ASSERT_TRUE(stream_bytes::write_file(path, bytes));
  concepts* back = load_concepts(path.c_str());
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->tx_data_->mcatobj_, nullptr);
  EXPECT_EQ(rows(back, "a jaguar and a puma, one wheel."), about_cars);
  EXPECT_EQ(rows(back, "a jaguar and a puma, one tail."), about_cats);
  free_concepts(back, 0);
}

// An XML document is categorized by its elements: a condition on the
// title field holds only when the title names an engine, wherever else the
// word stands.
TEST_F(concepts_conditions, XmlDocumentsAreCategorizedByTheirElements) {
  const std::string cars = write("xcars.txt", {"jaguar,__MVIF:{(OR,_title:\"engine\")}:car"});
  const std::string path = write(
      "xset.cfg", {"TAGGER=", "LEXSYNTAX=", "TOKENIZER=" + tokenizer_path,
                   "CASE_SEMANTIC=" + write("xcase.txt", {}), "CONCEPT=Car:CLASSIFIER:" + cars});
  concepts* set = build_simple_concepts(path.c_str(), dir.file("xset").c_str());
  ASSERT_NE(set, nullptr);
  concepts_context* ctx = new_concepts_context();
  set_format_concepts_context(ctx, "xml");
  ctx->whole_document = 1;
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  const struct {
    const char* text;
    uint32_t cars;
  } cases[] = {
      {"<doc><title>an engine</title><body>a jaguar</body></doc>", 1},
      {"<doc><title>a cat</title><body>a jaguar engine</body></doc>", 0},
      // A text that does not parse is plain text, every field of which is
      // the whole text.
      {"<doc><title>an engine</title><body>a jaguar</body>", 1},
  };
  for (const auto& c : cases) {
    std::string copy = c.text;
    extract_concepts(result, copy.data(), set, ctx, work);
    EXPECT_EQ(get_nb_matches_concepts_result(result), c.cars) << c.text;
  }
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
}

// Over random texts the jaguars are Cars exactly when the text holds
// "engine" or "wheel", and Animals otherwise.
TEST_F(concepts_conditions, AgreeWithAPlainReadingOverRandomTexts) {
  concepts* set = build();
  ASSERT_NE(set, nullptr);
  const strings words = {"jaguar", "engine", "wheel", "saw", "the"};
  std::mt19937 random(1219);
  for (int trial = 0; trial < 200; ++trial) {
    std::string text;
    strings tokens;
    const int n = 1 + static_cast<int>(random() % 7);
    for (int k = 0; k < n; ++k) {
      tokens.push_back(words[random() % words.size()]);
      text += (k == 0 ? "" : " ") + tokens.back();
    }
    bool cars = false;
    for (const std::string& t : tokens) cars |= t == "engine" || t == "wheel";
    strings want;
    size_t at = 0;
    for (const std::string& t : tokens) {
      if (t == "jaguar")
        want.push_back(std::string(cars ? "Car" : "Animal") + ":jaguar@" + std::to_string(at) +
                       "-" + std::to_string(at + 5) + "=" + (cars ? "car" : "animal"));
      at += t.size() + 1;
    }
    EXPECT_EQ(rows(set, text), want) << text;
  }
  free_concepts(set, 0);
}

}  // namespace
