// The classifier stage: learned-rule tables and their checks, pattern rows
// over the joined words, and info templates.
#include "mvliti/li_classifier.h"

#include <gtest/gtest.h>

#include <string>

#include "mvliti/liti.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

using namespace liti_fixture;

namespace {

// Builds small classifiers in memory and checks the answers of the lookups, the file reader, the
// pattern matcher and the template expansion. The learned-rule test writes a classifier to bytes,
// reads it back and questions the copy, then spoils one field or cuts the bytes and expects null.
// The matching test goes from text to tokens to joined words to match rows, each stage using the
// results of the one before. Match and group offsets are inclusive at both ends.
struct classifier_deleter {
  void operator()(li_classifier* c) const { free_li_classifier(c, 0); }
};
using classifier_own = std::unique_ptr<li_classifier, classifier_deleter>;

std::string classifier_bytes(const li_classifier* c) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_li_classifier(f, c), 1); });
}

// A classifier with a text pattern, two entries with learned-rule strings and
// flags, and a text-class table.
li_classifier* learned_classifier() {
  li_classifier* c = li_classifier_alloc();
  c->text1 = new_fpat_from_string("Paris");
  c->class_count = 2;
  c->class_names = strings_of({"PLACE", "CITY"});
  c->text_class_entry_counts.present = true;
  c->text_class_entry_counts.values = {2};
  static_d_int2* t = new_static_d_int2_builder(1);
  const int32_t row[] = {0, 1, static_cast<int32_t>(MV_END)};
  add_row_static_d_int2(t, row, 3);
  finish_static_d_int2(t);
  c->text_class_entries = t;
  c->entry_count = 2;
  c->entry_class = {0, 1};
  c->entry_rule_count = {1, 2};
  // Entry 0 has one rule at word 0, entry 1 has two from word 4. A rule takes 3 + n words, so
  // entry 1's second rule starts at 4 + 4 = 8 and, with n = 2, ends at word 12, the last of the
  // 13.
  c->entry_spec_offset = {0, 4};
  // Learned-rule strings: (class, word offset, n, n counts).
  c->spec_words = {0, 0, 1, 1, 1, 6, 1, 1, 0, 0, 2, 1, 1};
  // The explicit length keeps the inner zero bytes. "Paris" with its zero takes bytes 0 to 5, so
  // "city" starts at 6, the word offset in the second rule.
  c->spec_strings = std::string("Paris\0city\0", 11);
  c->entry_flags_present = true;
  c->entry_flag_offsets = {0, MV_NONE};
  c->entry_flag_bytes_present = true;
  c->entry_flag_bytes = std::string("1\0", 2);
  return c;
}

}  // namespace

TEST(LiClassifier, LearnedRuleTablesRoundTripAndAreChecked) {
  classifier_own c(learned_classifier());
  const std::string bytes = classifier_bytes(c.get());
  classifier_own back(stream_bytes::read_back(bytes, read_li_classifier));
  ASSERT_TRUE(back);
  EXPECT_EQ(classifier_bytes(back.get()), bytes);
  EXPECT_EQ(text_class_entry_count_li_classifier(back.get(), 0), 2u);
  EXPECT_EQ(text_class_entry_li_classifier(back.get(), 0, 1), 1u);
  EXPECT_EQ(text_class_entry_count_li_classifier(back.get(), 5), 0u);
  EXPECT_EQ(entry_subrule_count_li_classifier(back.get(), 1), 2u);
  std::vector<uint32_t> spec;
  EXPECT_EQ(entry_subrule_li_classifier(back.get(), 1, 1, &spec), 0u);
  EXPECT_EQ(spec, (std::vector<uint32_t>{0, 0, 2, 1, 1}));
  EXPECT_EQ(entry_subrule_li_classifier(back.get(), 1, 2, &spec), MV_NONE);
  EXPECT_STREQ(entry_flags_li_classifier(back.get(), 0), "1");
  EXPECT_EQ(entry_flags_li_classifier(back.get(), 1), nullptr);
  EXPECT_EQ(rank_li_classifier(back.get(), 46), LI_DEFAULT_RANK);

  // A text-class entry count written as 100000000: no entry table.
  c->text_class_entry_counts.present = false;
  // The pointer is cleared with the release, because the writer and the deleter still go through
  // this classifier.
  release_static_d_int2(c->text_class_entries, 0);
  c->text_class_entries = nullptr;
  classifier_own none(stream_bytes::read_back(classifier_bytes(c.get()), read_li_classifier));
  ASSERT_TRUE(none);
  EXPECT_EQ(text_class_entry_count_li_classifier(none.get(), 0), 0u);

  // Learned rules that leave their rule words, a class beyond the class names, and
  // flag offsets beyond the flag bytes are refused.
  vizev_testing::recording_handler rec;
  for (int damage = 0; damage < 3; ++damage) {
    classifier_own bad(learned_classifier());
    // Word 12 leaves one word, fewer than the three that open a rule. Class 2 and flag byte 2 are
    // each just past the two that exist.
    if (damage == 0) bad->entry_spec_offset[1] = 12;
    if (damage == 1) bad->entry_class[0] = 2;
    if (damage == 2) bad->entry_flag_offsets[1] = 2;
    EXPECT_EQ(stream_bytes::read_back(classifier_bytes(bad.get()), read_li_classifier), nullptr)
        << damage;
  }
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type (9283749)\n"));
  // The step grows with n: lengths 0 to 12 are all tried, then 14, 16 and so on, so the start is
  // cut densely and the rest is sampled.
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 12)
    EXPECT_EQ(stream_bytes::read_back(bytes.substr(0, n), read_li_classifier), nullptr) << n;
}

TEST(LiClassifier, PatternRowsOverJoinedWords) {
  liti_own rules(assembled_liti());
  li_classifier* c = rules->classifier;
  free_fpat(c->token1, 0);
  c->token1 = new_fpat_from_string("Smith");
  c->text1 = new_fpat_from_string("lives in");
  ti* t = new_ti();
  set_text_ti(t, "John Smith lives in Paris. He works.");
  sync_alph_ti(t, rules->alphabet);
  tokenize_ti(t, rules.get());
  std::string joined, mapped;
  std::vector<uint32_t> char_map, joined_map, mapped_map;
  joined_text_ti(t, rules.get(), &joined, &mapped, &char_map, &joined_map, &mapped_map);
  EXPECT_EQ(joined, "John/Smith/lives/in/Paris/He/works");
  EXPECT_EQ(mapped, "john/smith/lives/in/paris/he/works");
  classifier_match_table* table = new_classifier_match_table();
  // The view borrows the word arrays of t, so t must stay alive and unchanged until matching is
  // done.
  const li_word_view words{t->word_start.data(), t->word_end.data(), t->word_sentence.data(),
                           t->word_count};
  match_patterns_li_classifier(table, t->text.c_str(), joined, char_map, joined_map, mapped,
                               mapped_map, words, c);
  ASSERT_EQ(table->token_count, 1u);
  // A matcher without type names: the class is the match type (5 for a
  // matcher made from a string) minus 1.
  EXPECT_EQ(token_match_class(table, 0), 4u);
  EXPECT_EQ(table->token_rows[0].start_word, 1u);
  EXPECT_EQ(table->token_rows[0].end_word, 1u);
  // "John " fills bytes 0 to 4, so "Smith" is bytes 5 to 9.
  EXPECT_EQ(table->token_rows[0].start_offset, 5u);
  EXPECT_EQ(table->token_rows[0].end_offset, 9u);
  // "lives in" does not occur in the slash-joined text.
  EXPECT_EQ(table->text_count, 0u);
  EXPECT_EQ(token_match_class(table, 1), MV_NONE);
  clear_classifier_match_table(table);
  EXPECT_EQ(table->token_count, 0u);
  free_classifier_match_table(table);
  // free_ti is given the rules, so t has to go before they leave scope.
  free_ti(t, rules.get(), 0);
}

TEST(LiClassifier, InfoTemplates) {
  const std::string text = "John Smith";
  const std::vector<std::pair<uint32_t, uint32_t>> groups{{0, 3}, {5, 9}, {1, 0}};
  // $n takes groups[n - 1], so $1 is bytes 0 to 3, "John". A number without a group stays as
  // written, $12 as a whole and not as $1 followed by a 2. The pair {1, 0} ends before it starts
  // and gives empty text.
  struct row {
    const char* templ;
    const char* expected;
  } rows[] = {{"first:$1,last:$2", "first:John,last:Smith"},
              {"x:$0", "x:$0"},
              {"x:$4,y:$12", "x:$4,y:$12"},
              {"empty:$3,cost:$", "empty:,cost:$"}};
  std::string out;
  for (const row& r : rows) {
    // out is not cleared between rows, so each call must replace its content, not append.
    expand_info_template_li_classifier(&out, r.templ, text.c_str(), groups);
    EXPECT_EQ(out, r.expected) << r.templ;
  }
}
