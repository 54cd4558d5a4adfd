// Deciding rules from their hit terms (AND, OR, NOT, MIN_n; both score
// kinds) and reading field-mode files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/d_int.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/catrun/rule_terms.h"
#include "testing/temp_path.h"

namespace {

// Decides hand-coded rules from lists of hit terms, checking both the verdict and the score, and
// then loads per-field modes from a small text file. Each rule row is wrapped in a one-rule set
// that borrows the row's arrays, and one work area serves all rows in turn. The modes test first
// tries a missing file, so that the flag set by the later good load can be told from the initial
// state.
TEST(CatrunRuleTerms, DecidesRulesFromTermLists) {
  struct row {
    const char* what;
    // Prefix code: an operator, its operand count, then the operands; MIN_n puts its minimum
    // before the count. A leaf is 1000 plus its term number, so {1, 2, 1000, 1001} is AND over
    // terms 0 and 1.
    std::vector<uint32_t> code;
    // Hits in no particular order, repeats allowed. Kind 2 adds the repeats up, so {0, 1, 1, 0, 1}
    // scores 5 under AND, while kind 1 gives 2/3 for two present terms.
    std::vector<uint32_t> terms;
    int32_t kind;
    int holds;
    float score;
  };
  const std::vector<row> rows = {
      {"AND of two present", {1, 2, 1000, 1001}, {1, 0}, 1, 1, 2.0F / 3.0F},
      {"AND with one absent", {1, 2, 1000, 1001}, {1}, 1, 0, 1.0F / 3.0F},
      {"AND summing repeats", {1, 2, 1000, 1001}, {0, 1, 1, 0, 1}, 2, 1, 5.0F},
      {"OR of 1, 1, 0", {2, 3, 1000, 1001, 1002}, {0, 1}, 1, 1, (2.0F - 1) / 3 + 1},
      {"MIN 2 of three, two present", {4, 2, 3, 1000, 1001, 1002}, {2, 0}, 1, 1, 1.0F},
      {"MIN 2 of three, one present", {4, 2, 3, 1000, 1001, 1002}, {2}, 1, 0, 1.0F / 2},
      {"NOT of absent", {3, 1000}, {}, 1, 1, 1.0F},
      {"AND with a NOT", {1, 2, 1000, 3, 1001}, {0, 1}, 1, 0, 1.0F / 3},
      {"single leaf", {1000}, {0, 0}, 2, 1, 2.0F},
      {"single leaf without terms", {1000}, {}, 1, 0, 0.0F},
      {"positional operator", {5, 2, 1000, 1001}, {0, 1}, 1, 0, 0.0F},
  };
  rule_terms_work_own work{new_rule_terms_work()};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A copy, because the rows are const and the rule set holds plain pointers to non-const words.
    std::vector<uint32_t> code = r.code;
    uint32_t start = 0;
    auto length = static_cast<uint32_t>(code.size());
    mcatrules rules{};
    rules.rule_count = 1;
    rules.rule_node_start = &start;
    rules.rule_node_count = &length;
    rules.node_words = code.data();
    rules.node_word_count = length;
    std::vector<uint32_t> terms = r.terms;
    // Starts at a value no row expects, so a score of 0 shows that the call really wrote it.
    float score = -1;
    EXPECT_EQ(evaluate_rule_on_terms(0, terms.data(), static_cast<uint32_t>(terms.size()), r.kind,
                                     &score, &rules, work.get()),
              r.holds);
    EXPECT_FLOAT_EQ(score, r.score);
  }
}

TEST(CatrunRuleTerms, FieldModesFile) {
  mcat_field_table* fields = new_mcat_field_table();
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(add_field_mcat_field_table(fields, "title"), 0U);
  ASSERT_EQ(add_field_mcat_field_table(fields, "body"), 1U);
  const std::string path = vizev_testing::temp_path("catrun_modes.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Only "body" is a declared field. The blank line and the unknown name must neither fail the
  // load nor set a mode for "title".
  std::fputs("body\n\nunknown\n", f);
  std::fclose(f);
  load_field_modes_file(fields, "/nonexistent/modes");
  EXPECT_EQ(fields->has_field_modes, 0U);
  load_field_modes_file(fields, path.c_str());
  EXPECT_EQ(fields->has_field_modes, 1U);
  EXPECT_EQ(get_d_int(fields->field_modes, 1), 1);
  EXPECT_EQ(get_d_int(fields->field_modes, 0), 0);
  std::remove(path.c_str());
  free_mcat_field_table(fields, 0);
}

}  // namespace
