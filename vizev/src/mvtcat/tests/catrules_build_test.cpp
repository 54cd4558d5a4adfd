// Rule macros and levels, and the rule-set build from a rule file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/mcat_rule_macros.h"
#include "mvtcat/catrules/mcatrules_build.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"

namespace {

using pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// One row of the level table. In each pair of uses the first rule uses the second. The result is
// the number of levels, or 100000000 for a cycle; a null message means that nothing may be
// reported.
struct level_case {
  const char* what;
  uint32_t n;
  pairs uses;
  std::vector<uint32_t> levels;  // empty: a cycle
  uint32_t result;
  const char* message;
};

// A rule that uses no other has level 0, and a user stands one above the highest rule it uses. In
// the "levels 0 and 2 used" row, rule 3 uses rules 0 and 2 and gets 1+2=3, so there are 4 levels.
// In the last row the pair {3,1} is counted with the cycle although rule 3 is outside it, because
// rule 1 never gets a level to build on.
TEST(CatrulesMacros, LevelsOfChainsForwardReferencesAndCycles) {
  const level_case cases[] = {
      {"1 uses 0", 2, {{1, 0}}, {0, 1}, 2, nullptr},
      {"forward reference", 2, {{0, 1}}, {1, 0}, 2, nullptr},
      {"chain 2-1-0", 3, {{1, 0}, {2, 1}}, {0, 1, 2}, 3, nullptr},
      {"forward chain", 3, {{0, 1}, {1, 2}}, {2, 1, 0}, 3, nullptr},
      {"levels 0 and 2 used", 4, {{1, 0}, {2, 1}, {3, 0}, {3, 2}}, {0, 1, 2, 3}, 4, nullptr},
      {"out of order uses", 4, {{3, 2}, {1, 0}, {2, 1}}, {0, 1, 2, 3}, 4, nullptr},
      {"self use",
       4,
       {{3, 3}},
       {},
       100000000,
       "Cyclic rules: 1 rules pair(s) involved in cycles\n"},
      {"two-rule cycle and a user",
       4,
       {{1, 2}, {2, 1}, {3, 1}},
       {},
       100000000,
       "Cyclic rules: 3 rules pair(s) involved in cycles\n"},
  };
  // One table serves every case: clearing forgets the uses of the last.
  mcat_rule_macros* table = new_mcat_rule_macros();
  ASSERT_NE(table, nullptr);
  for (const level_case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_mcat_rule_macros(table);
    for (const auto& [u, v] : c.uses) add_mcat_rule_macros(table, u, v);
    // Also shows that clearing worked: uses left from the row before would make the size too
    // large.
    EXPECT_EQ(table->uses.size(), c.uses.size());
    // The filler 99 is no valid level in these rows, so an entry that was not written stands out.
    std::vector<uint32_t> levels(c.n, 99);
    vizev_testing::recording_handler handler;
    EXPECT_EQ(compute_levels_mcat_rule_macros(levels.data(), c.n, table), c.result);
    if (c.message == nullptr) {
      EXPECT_EQ(levels, c.levels);
      EXPECT_EQ(handler.count(), 0u);
    } else {
      ASSERT_EQ(handler.count(), 1u);
      EXPECT_NE(handler.last().message.find(c.message), std::string::npos)
          << handler.last().message;
    }
  }
  // Owner first: another owner leaves the table; a second count is dropped.
  table->owner = 7;
  table->refcount = 2;
  free_mcat_rule_macros(table, 0);
  EXPECT_EQ(table->refcount, 2);
  free_mcat_rule_macros(table, 7);
  EXPECT_EQ(table->refcount, 1);
  // The count is 1 here, so this call gives up the table and it must not be read afterwards.
  free_mcat_rule_macros(table, 7);
}

// Rule 0 uses 5, 5 uses 6, and 1 uses 7. The flag of rule 0 passes through 5 to 6, while 7 stays 0
// because its user, rule 1, is not flagged.
TEST(CatrulesMacros, PositionalFlagsFlowToUsedRules) {
  mcat_rule_macros table;
  add_mcat_rule_macros(&table, 0, 5);
  add_mcat_rule_macros(&table, 5, 6);
  add_mcat_rule_macros(&table, 1, 7);
  mcatrules_own rules(new_mcatrules());
  rules->rule_count = 8;
  std::vector<uint8_t> flags = {1, 0, 0, 0, 0, 0, 0, 0};
  // The rule set holds this array as its own, so it is allocated with mem_alloc and the flags are
  // copied in, not pointed at inside the vector.
  rules->rule_positional = static_cast<uint8_t*>(mem_alloc(8));
  memcpy(rules->rule_positional, flags.data(), 8);
  ASSERT_EQ(flatten_mcat_rule_macros(rules.get(), 8, &table), 1);
  // Each rule has its used rules followed by the end mark 100000001, and a rule that uses none has
  // the mark alone. Rules 0, 1 and 5 take two words and the other five one, which gives 11 words.
  EXPECT_EQ(std::vector<uint32_t>(rules->macro_words, rules->macro_words + rules->macro_word_count),
            (std::vector<uint32_t>{5, 100000001, 7, 100000001, 100000001, 100000001, 100000001, 6,
                                   100000001, 100000001, 100000001}));
  // Each start is the one before plus that rule's words: rule 5 starts at 7 and takes two, so rule
  // 6 starts at 9.
  EXPECT_EQ(std::vector<uint32_t>(rules->rule_macro_start, rules->rule_macro_start + 8),
            (std::vector<uint32_t>{0, 2, 4, 5, 6, 7, 9, 10}));
  propagate_flags_mcat_rule_macros(rules.get(), &table);
  EXPECT_EQ(std::vector<uint8_t>(rules->rule_positional, rules->rule_positional + 8),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 1, 0}));
}

TEST(CatrulesMacros, MacroSetsWithOrWithoutTheAtSign) {
  catmatch::work_dir work;
  ASSERT_TRUE(work.ok());
  std::string terms = work.file("vmac");
  ASSERT_TRUE(catmatch::write_lines(terms.c_str(), "test", {"@2,5", "1,6", "2,7"}));
  d_int_own offsets(new_d_int(10)), lists(new_d_int(10));
  int32_t next_set = 0, next_index = 0;
  std::vector<uint32_t> sets;
  // The result has one entry per rule, four here, and 100000000 stands for a rule that no term
  // names. next_set and next_index are running counters that the call moves on.
  ASSERT_EQ(build_macro_sets_mcat_rule_macros(terms.c_str(), work.path().c_str(), &next_set,
                                              offsets.get(), &next_index, lists.get(), &sets, 4),
            1);
  // "1,6" and "2,7" and "@2,5" are three distinct terms; the last one read
  // for rule 2 wins.
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0], 100000000u);
  EXPECT_EQ(sets[3], 100000000u);
  EXPECT_NE(sets[1], 100000000u);
  EXPECT_NE(sets[2], 100000000u);
  EXPECT_EQ(next_set, 3);
}

std::string diag_text;
// Kept as a plain function writing to a global, because it is handed over as a function pointer
// and cannot capture anything.
void capture_diag(const char* text) { diag_text += text; }

// The hook is global to the process. SetUp clears the text so that a test sees only its own
// messages, and TearDown takes the hook out again.
struct rule_file_fixture : catrules_test::files {
  void SetUp() override {
    catrules_test::files::SetUp();
    diag_text.clear();
    set_p_diag(capture_diag);
  }
  void TearDown() override { set_p_diag(nullptr); }
  // Names and log may both be null. Without names, a parse error is logged with an empty name.
  mcatrules* build(const std::string& path, const d_strings* names, std::string* log) {
    return build_from_config_mcatrules(path.c_str(), tokenizer_path.c_str(), nullptr, 0, nullptr,
                                       nullptr, 0, 2, nullptr, 0, 0, nullptr, "*", 0, names, log);
  }
};

template <class T>
std::vector<T> vec(const T* p, uint32_t n) {
  // Copies n entries so that a raw array compares as a whole; p must point to at least n of them.
  return std::vector<T>(p, p + n);
}

TEST_F(rule_file_fixture, SixRulesWithABadOneWeightsFieldsAndMacros) {
  // The empty line before R3 takes no rule number. R4 fails on its unknown operator but keeps its
  // place, so "@3" and "@1" in R5 still mean R3 and R1.
  std::string path = write("rules.txt", {
                                            "R0:(OR,\"apple\",\"pear_Q\")",
                                            "R1:(AND[0.5],\"red\",(OR,\"car\"))",
                                            "R2:(AND,_title:\"news\",(SENT,\"a\",\"b\"))",
                                            "",
                                            "R3:(ORD,_vmac:\"@0\",\"fresh\")",
                                            "R4:(AND,\"a\",(FOO,\"b\"))",
                                            "R5:(OR,_vmac:\"@3\",_vmac:\"@1\")",
                                        });
  d_strings* names = new_d_strings(10);
  for (int i = 0; i < 6; i++)
    set_d_strings(names, static_cast<uint32_t>(i), ("cat" + std::to_string(i)).c_str());
  std::string log;
  mcatrules_own rules(build(path, names, &log));
  // Freed before the checks on purpose: the finished rule set must not depend on the names.
  free_d_strings(names, 0);
  ASSERT_TRUE(rules);
  EXPECT_EQ(log, "Rule not parsed. Name:cat4 --- Rule: FOO,\"b\"))\nIllegal operator.\n");
  EXPECT_EQ(diag_text, "WARNING: 1 rule(s) not parsed. please check parse_error_log file.\n");
  const uint32_t E = 100000001;
  EXPECT_EQ(rules->rule_count, 6u);
  // An operator is written as its code and its number of operands, a term as 1000 plus its id. R1
  // reads 1, 2 (AND of two), 1002 (term 2), 2, 1 (OR of one), 1003 (term 3). R4 is replaced by a
  // tree that never matches.
  EXPECT_EQ(vec(rules->node_words, rules->node_word_count),
            (std::vector<uint32_t>{2,  2, 1000, 1001, E,                 // R0
                                   1,  2, 1002, 2,    1, 1003, E,        // R1
                                   1,  2, 1004, 6,    2, 1005, 1006, E,  // R2
                                   10, 2, 1007, 1008, E,                 // R3
                                   1,  2, 1010, 3,    1, 1011, E,        // R4: never matches
                                   2,  2, 1012, 1013, E}));              // R5
  // The count leaves out the end mark, so the next start is start plus count plus 1: 0+4+1=5,
  // 5+6+1=12, 12+7+1=20.
  EXPECT_EQ(vec(rules->rule_node_start, 6), (std::vector<uint32_t>{0, 5, 12, 20, 25, 32}));
  EXPECT_EQ(vec(rules->rule_node_count, 6), (std::vector<uint32_t>{4, 6, 7, 4, 6, 4}));
  // The weighted rule's two nodes at the running offset.
  EXPECT_EQ(rules->weight_count, 2u);
  // AND[0.5] gives 0.5 and the OR without a weight gives 1.0. Rules without weights store none, so
  // their start merely repeats the running offset.
  EXPECT_EQ(vec(rules->weight_value, 2), (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(vec(rules->rule_weight_start, 6), (std::vector<uint32_t>{0, 0, 2, 2, 2, 2}));
  // Fields: all, title, vmac and the never-matching rule's field.
  ASSERT_EQ(rules->fields->declared_count, 4u);
  EXPECT_STREQ(field_name_mcat_field_table(3, rules->fields), "qwertyuiopasd");
  EXPECT_EQ(rules->fields->macro_field, 2u);
  EXPECT_NE(rules->field_matchers[0], nullptr);
  EXPECT_NE(rules->field_matchers[1], nullptr);
  // The macro field has no matcher, since its terms are met by other rules and not by words of the
  // text.
  EXPECT_EQ(rules->field_matchers[2], nullptr);
  EXPECT_NE(rules->field_matchers[3], nullptr);
  // Terms: the failed pass consumed id 9, which no file holds.
  EXPECT_EQ(rules->term_count, 14u);
  EXPECT_EQ(vec(rules->term_active, 14),
            (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}));
  // Term 1 is "pear_Q", the one term here written with the _Q ending.
  EXPECT_EQ(rules->term_silent[1], 1u);
  EXPECT_EQ(rules->term_rule[13], 5u);
  EXPECT_EQ(rules->term_ordinal[13], 1u);
  // Sentences from the parsed operator; ORD is positional and passes its
  // flag to rule 0 through the macro.
  EXPECT_EQ(rules->uses_sentences, 1u);
  EXPECT_EQ(rules->uses_paragraphs, 0u);
  // The flag moves from user to used rule only: R3 passes it to R0, but R5 stays 0 although it
  // uses R3.
  EXPECT_EQ(vec(rules->rule_positional, 6), (std::vector<uint8_t>{1, 0, 1, 1, 0, 0}));
  EXPECT_EQ(vec(rules->rule_or_only, 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
  // Macro levels: 3 uses 0, 5 uses 3 and 1.
  EXPECT_EQ(rules->level_count, 3u);
  // R3 stands one above R0 at level 1, and R5 one above R3 at level 2, which makes three levels.
  EXPECT_EQ(vec(rules->rule_level, 6), (std::vector<uint32_t>{0, 0, 0, 1, 0, 2}));
  ASSERT_NE(rules->rule_macro_set, nullptr);
  // Follows the link from a used rule back to its user: the rule's action set starts with a macro
  // term, and that term belongs to R3 for rule 0 and to R5 for rules 1 and 3.
  for (uint32_t used : {0u, 1u, 3u}) {
    uint32_t set = rules->rule_macro_set[used];
    // Must stop the test when it fails, because the mark for an unused rule, 100000000, would
    // index far outside the array.
    ASSERT_LT(set, rules->action_set_count);
    uint32_t start = rules->action_set_start[set];
    EXPECT_EQ(rules->term_rule[rules->action_members[start]], used == 0 ? 3u : 5u);
  }
  EXPECT_EQ(rules->rule_macro_set[2], 100000000u);
  EXPECT_EQ(rules->default_scoring_mode, 2u);
}

// The weight in brackets must not hide the operator: SENT[0.5] sets the same flags as SENT.
TEST_F(rule_file_fixture, WeightedSentenceOperatorSetsTheSentenceFlag) {
  mcatrules_own rules(build(write("w.txt", {"R0:(SENT[0.5],\"a\",\"b\")"}), nullptr, nullptr));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->uses_sentences, 1u);
  EXPECT_EQ(rules->rule_positional[0], 1u);
  EXPECT_EQ(rules->level_count, 1u);
}

// A file without rules is no error. The field table still has its entry "all", but without terms
// it gets no matcher.
TEST_F(rule_file_fixture, OnlyEmptyLinesGiveNoRuleAndTheFieldAll) {
  mcatrules_own rules(build(write("e.txt", {"", ""}), nullptr, nullptr));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->rule_count, 0u);
  EXPECT_STREQ(field_name_mcat_field_table(0, rules->fields), "all");
  EXPECT_EQ(rules->field_matchers[0], nullptr);
}

// R2 is sound, yet the whole build gives nothing: with a cycle there is no order in which the
// rules could be evaluated.
TEST_F(rule_file_fixture, CyclicMacrosFailTheBuild) {
  vizev_testing::recording_handler handler;
  mcatrules_own rules(
      build(write("c.txt", {"R0:(OR,_vmac:\"@1\")", "R1:(OR,_vmac:\"@0\")", "R2:(OR,\"x\")"}),
            nullptr, nullptr));
  EXPECT_FALSE(rules);
  EXPECT_NE(handler.last().message.find("Cyclic rules: 2 rules pair(s) involved in cycles"),
            std::string::npos);
}

// Only two rules exist, so "@7" would point past the per-rule arrays. The rule is logged as not
// parsed and the build goes on. With the macro gone no rule uses another, which leaves one level.
TEST_F(rule_file_fixture, MacroBeyondTheRuleCountIsRefusedNotWritten) {
  std::string log;
  mcatrules_own rules(
      build(write("m.txt", {"R0:(OR,_vmac:\"@7\")", "R1:(OR,\"x\")"}), nullptr, &log));
  ASSERT_TRUE(rules);
  EXPECT_EQ(log,
            "Rule not parsed. Name: --- Rule: )\nMacro refers to a rule outside the rule file.\n");
  EXPECT_EQ(rules->level_count, 1u);
}

TEST_F(rule_file_fixture, WrongTokenizerFileGivesNone) {
  std::string rules_path = write("r.txt", {"R0:(OR,\"x\")"});
  std::string log;
  // The rule file is passed as the tokenizer file too, so it opens but has the wrong type. The
  // reason goes to the diagnostic hook, and the log gets its own message.
  mcatrules* r =
      build_from_config_mcatrules(rules_path.c_str(), rules_path.c_str(), nullptr, 0, nullptr,
                                  nullptr, 0, 2, nullptr, 0, 0, nullptr, "*", 0, nullptr, &log);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(diag_text, "Unknown file type in " + rules_path + ".\n");
  EXPECT_EQ(log, "Unable to open " + rules_path + ".\n");
}

}  // namespace
