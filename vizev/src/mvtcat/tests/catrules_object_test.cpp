// Category definition lines and the category object build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrules/mcatobj_line.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"
#include "mvuni/uni_punc_mapping.h"
#include "testing/recording_handler.h"

namespace {

std::string rule_of(const std::vector<std::string>& lines) {
  rule_parts parts;
  mcatobj_line record;
  // Each line is copied because the parser gets a pointer to it and may rewrite it in place.
  for (std::string line : lines) {
    EXPECT_EQ(parse_mcatobj_line(&record, &line, nullptr, nullptr, nullptr), 1) << line;
    add_line_rule_parts(&parts, &record);
  }
  std::string rule;
  int32_t macro = 0;
  // Failure is kept apart from success with an empty rule, which is what "1:a:" gives.
  if (assemble_rule_parts(&rule, &parts, &macro) != 1) return "<none>";
  return rule;
}

TEST(CatrulesDefinitions, AssemblyByForm) {
  // Terms on one line are joined by AND, and separate lines by OR. Terms with a minus become NOT
  // groups under an outer AND: "x", "y", then -"z" gives an OR of the first two beside the NOT.
  // Negative terms alone give no rule. A rule written out in brackets is also normalized: letters
  // become lower case unless the term ends in a suffix such as _C, _L or _Q, "^" and "$" become
  // byte pairs, and empty terms are dropped.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"1:a:\"auto\",\"car\""}, "(AND,\"auto\",\"car\")"},
      {{"1:a:\"auto\"", "1:a:\"car\""}, "(OR,\"auto\",\"car\")"},
      {{"1:a:\"auto\""}, "(OR,\"auto\")"},
      {{"1:a:MIN_2,\"x\",\"y\",\"z\""}, "(MIN_2,\"x\",\"y\",\"z\")"},
      {{"1:a:MIN_1,\"x\"", "1:a:MIN_2,\"y\",\"z\""}, "(OR,(MIN_1,\"x\"),(MIN_2,\"y\",\"z\"))"},
      {{"1:a:\"x\"", "1:a:-\"y\""}, "(AND,\"x\",(NOT,\"y\"))"},
      {{"1:a:\"x\"", "1:a:\"y\"", "1:a:-\"z\",-\"w\""},
       "(AND,(OR,\"x\",\"y\"),(NOT,\"z\"),(NOT,\"w\"))"},
      {{"1:a:-\"z\"", "1:a:MIN_1,\"x\""}, "(AND,(NOT,\"z\"),(MIN_1,\"x\"))"},
      {{"1:a:\"x\"", "1:a:MIN_1,\"y\""}, "(OR,\"x\",(MIN_1,\"y\"))"},
      {{"1:a:-\"y\""}, "<none>"},
      {{"1:a:NEAR3,\"x\",\"y\""}, "<none>"},
      {{"1:a:"}, ""},
      {{"1:a:_title:\"x\",\"y\""}, "(AND,_title:\"x\",\"y\")"},
      {{"1:a:\"Foo Bar\",\"ABC_C\""}, "(AND,\"Foo Bar\",\"ABC_C\")"},
      {{"1:a:(OR,\"Foo Bar\",\"ABC_C\")"}, "(OR,\"foo bar\",\"ABC_C\")"},
      {{"1:a:(OR,\"^Start$\")"}, "(OR,\"\xBC\xBD start \xBD\xBC\")"},
      {{"1:a:(OR,\"^Start$_L\")"}, "(OR,\"^Start$_L\")"},
      {{"1:a:(OR,\"a\",\"\")"}, "(OR,\"a\")"},
      {{"1:a:(OR,\"\")"}, "(OR)"},
      {{"1:a:(OR,\"\xC3\x89t\xC3\xA9\")"}, "(OR,\"\xC3\xA9t\xC3\xA9\")"},
      {{"1:a:(OR,\"ab_Q\")"}, "(OR,\"ab_Q\")"},
      {{"1:a:(AND,_vmac:\"@Fruit\",\"x\")"}, "(AND,_vmac:\"@Fruit\",\"x\")"},
  };
  for (const auto& [lines, rule] : cases) {
    // Names the case in failures reported from inside rule_of, which would otherwise show only the
    // line being parsed.
    SCOPED_TRACE(lines[0]);
    EXPECT_EQ(rule_of(lines), rule);
  }
}

TEST(CatrulesDefinitions, RejectedLinesAndNames) {
  mcatobj_line r;
  // Each line breaks one rule: no second colon, a letter in the number, an unclosed quote, text
  // without quotes, and a field name without its colon.
  for (const char* bad : {"1:noname", "1a:x:\"y\"", "1:x:\"unclosed", "1:x:abc", "1:x:_f\"a\""}) {
    std::string line = bad;
    EXPECT_EQ(parse_mcatobj_line(&r, &line, nullptr, nullptr, nullptr), 0) << bad;
  }
  // A colon ends the name, so a name that contains one has to spell it as __MV_COLON__; the parser
  // turns it back.
  std::string line = "12:a__MV_COLON__b:\"x\"";
  ASSERT_EQ(parse_mcatobj_line(&r, &line, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(r.category_number, 12);
  EXPECT_EQ(r.category_name, "a:b");
  // The marker text is reported through a flag in the record, so callers need not search the rule
  // for it.
  std::string threshold = "3:t:(OR,\"zqxTHRESHOLDzqx\")";
  ASSERT_EQ(parse_mcatobj_line(&r, &threshold, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(r.threshold_flag, 1);
  // A "(" in the name hides the rule start: the line is not normalized.
  std::string hidden = "3:a(b:(OR,\"X\")";
  ASSERT_EQ(parse_mcatobj_line(&r, &hidden, nullptr, nullptr, nullptr), 1);
  // The capital X shows that the line was left alone; a recognized rule start would have made it
  // lower case.
  EXPECT_EQ(hidden, "3:a(b:(OR,\"X\")");
}

TEST(CatrulesDefinitions, MappingsWriteTheOutputOnly) {
  // A punctuation mapping to a longer form and a case mapping: the mapped
  // forms go to the output, the rest of the line stays whole.
  uni_punc_mapping* punctuation = new_uni_punc_mapping();
  // The two entries change the length in UTF-8 in opposite directions: U+00A0 to U+2014 grows from
  // two bytes to three, and U+2019 to an apostrophe shrinks from three bytes to one. Code that
  // wrote the result over its own input would damage what follows, which the last term, "tail",
  // would show.
  set_d_int(punctuation->table, 0x00A0, 0x2014);
  set_d_int(punctuation->table, 0x2019, 0x0027);
  case_mapping* cases = new_case_mapping();
  set_d_int(cases->lower, 0x00C9, 0x00E9);
  mcatobj_line r;
  std::string line = "1:a:(OR,\"x\xC2\xA0y\",\"it\xE2\x80\x99s \xC3\x89T\xC3\x89\",\"tail\")";
  ASSERT_EQ(parse_mcatobj_line(&r, &line, cases, nullptr, punctuation), 1);
  EXPECT_EQ(r.rule_text, "(OR,\"x\xE2\x80\x94y\",\"it's \xC3\xA9t\xC3\xA9\",\"tail\")");
  free_case_mapping(cases, 0);
  free_uni_punc_mapping(punctuation, 0);
}

TEST(CatrulesDefinitions, LabelsFromTheRegistry) {
  hash_string* ids = new_hash_string(11, 0);
  add_hash_string(ids, "PERSON", 40);
  // The registry works on the given table and hands out new ids from 100. PERSON is already there
  // and keeps 40, while ORG is added with 100, so the next free id is 101.
  concept_name_registry* reg = new_concept_name_registry(ids, 100);
  mcatobj_line r;
  std::string line = "1:a:(OR,\"smith\":PERSON:,\"acme\":ORG:,(AND,\"x\"):PERSON:)";
  ASSERT_EQ(parse_mcatobj_line(&r, &line, nullptr, reg, nullptr), 1);
  EXPECT_EQ(r.rule_text, "(OR,\"smith\":40:,\"acme\":100:,(AND,\"x\"):40:)");
  EXPECT_EQ(reg->next_id, 101u);
  EXPECT_EQ(reg->added_count, 1u);
  EXPECT_EQ(find_hash_string("ORG", ids), 100u);
  // Without a registry a label cannot be resolved, and its place is filled with 100000000.
  std::string plain = "1:a:(OR,\"smith\":PERSON:)";
  ASSERT_EQ(parse_mcatobj_line(&r, &plain, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(r.rule_text, "(OR,\"smith\":100000000:)");
  free_concept_name_registry(reg, 0);
  free_hash_string(ids);
}

TEST(CatrulesDefinitions, QuotedTextsAndMacroNames) {
  std::string out;
  // The texts lose their quotes and are joined by commas; the operator is left out.
  quoted_texts_mcatobj_line(&out, "1:a:(AND,\"auto\",\"car\")");
  EXPECT_EQ(out, "auto,car");
  hash_string* names = new_hash_string(11, 0);
  add_hash_string(names, "fruit", 3);
  // The name after @ is replaced by its number in the table, here 3.
  ASSERT_EQ(resolve_macro_names(&out, "R5:(AND,_vmac:\"@fruit\",\"x\")", names), 1);
  EXPECT_EQ(out, "R5:(AND,_vmac:\"@3\",\"x\")");
  vizev_testing::recording_handler handler;
  EXPECT_EQ(resolve_macro_names(&out, "R5:(AND,_vmac:\"@nuts\",\"x\")", names), 0);
  // On failure the output keeps what was written before the unknown name, so callers must check
  // the result before using the text.
  EXPECT_EQ(out, "R5:(AND,_vmac:\"@");
  EXPECT_NE(handler.last().message.find("Unknown macro name: nuts."), std::string::npos);
  free_hash_string(names);
}

// Adds nothing to its base; it gives these tests a suite name of their own, which TEST_F takes
// from the fixture class.
struct object_fixture : catrules_test::files {};

// Twelve lines for ten categories: numbers 2 and 4 have two lines each. The NEAR5 line gives no
// rule, so nine rules remain, and those after it have an index two below their category number: 9
// becomes R7 and 10 becomes R8.
const std::vector<std::string> kObjectDefinitions = {
    "1:autos:\"auto\",\"car\"",
    "2:fruit:\"apple\"",
    "2:fruit:\"pear\"",
    "3:few:MIN_2,\"a\",\"b\",\"c\"",
    "4:cats:\"jaguar\"",
    "4:cats:-\"cat\"",
    "5:anchored:(OR,\"^Start Here$\",\"ABC_C\")",
    "6:people:(OR,\"smith\":PERSON:)",
    "7:fresh fruit:(AND,_vmac:\"@fruit\",\"fresh\")",
    "8:near:NEAR5,\"x\",\"y\"",
    "9:limit:(OR,\"zqxTHRESHOLDzqx\")",
    "10:a__MV_COLON__b:\"x\"",
};

TEST_F(object_fixture, DefinitionFileGivesItsRuleFiles) {
  std::string path = write("defs.txt", kObjectDefinitions);
  hash_string* ids = new_hash_string(11, 0);
  // Must be present before compiling so that the label in category 6 becomes 40 and not a new id.
  add_hash_string(ids, "PERSON", 40);
  concept_name_registry* reg = new_concept_name_registry(ids, 100);
  mcatobj_definitions d;
  ASSERT_EQ(
      compile_definitions_mcatobj(&d, path.c_str(), nullptr, nullptr, reg, 1, nullptr, nullptr), 1);
  const std::vector<std::string> rules = {
      "R0:(AND,\"auto\",\"car\")",
      "R1:(OR,\"apple\",\"pear\")",
      "R2:(MIN_2,\"a\",\"b\",\"c\")",
      "R3:(AND,\"jaguar\",(NOT,\"cat\"))",
      "R4:(OR,\"\xBC\xBD start here \xBD\xBC\",\"ABC_C\")",
      "R5:(OR,\"smith\":40:)",
      "R6:(AND,_vmac:\"@fruit\",\"fresh\")",
      "R7:(OR,\"zqxthresholdzqx\")",
      "R8:(OR,\"x\")",
  };
  EXPECT_EQ(d.rule_lines, rules);
  ASSERT_TRUE(d.macro_pass);
  std::vector<std::string> resolved = rules;
  // The macro becomes the index of the rule for "fruit", which is 1, and not its category number,
  // which is 2. All other lines are the same in both lists.
  resolved[6] = "R6:(AND,_vmac:\"@1\",\"fresh\")";
  EXPECT_EQ(d.resolved_lines, resolved);
  EXPECT_EQ(d.numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 9, 10}));
  // Flags are held per rule, while the next list holds only the indexes of flagged rules. The flag
  // is set even though the marker itself appears in lower case in the rule text.
  EXPECT_EQ(d.threshold_flags, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(d.threshold_rules, (std::vector<uint32_t>{7}));
  EXPECT_EQ(d.kept_terms[0], "auto,car");
  free_concept_name_registry(reg, 0);
  free_hash_string(ids);
}

TEST_F(object_fixture, ObjectNamesIndexWeightsAndMetadata) {
  std::string base = write("cats.txt", kObjectDefinitions);
  // The build is not told about this file; it is found by adding ".wt" to the name of the
  // definition file. A line holds a name, bias and factor, then optionally a threshold and a
  // suppression value. The unknown category and the line without columns do not stop the build.
  write("cats.txt.wt", {"5", "autos:0.5:2.0", "fruit:0.25:1.5:0.75:3", "nosuch:9:9", "bad line"});
  std::string desc = write("desc.txt", {"autos:Cars and autos", "", "unknown:zzz"});
  d_strings* paths = new_d_strings(2);
  d_strings* fields = new_d_strings(2);
  // The two lists run in parallel: entry 0 of the paths is the file for the field named in entry 0
  // of the other, and the 1 passed to the build is their count.
  set_d_strings(paths, 0, desc.c_str());
  set_d_strings(fields, 0, "Description");
  std::string queries = write("queries.txt", {"autos:car,@fruit"});
  mcatobj_own o(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                              nullptr, queries.c_str(), 1, nullptr, nullptr, nullptr, "*", 0,
                              nullptr, paths, fields, 1, nullptr));
  free_d_strings(paths, 0);
  free_d_strings(fields, 0);
  ASSERT_TRUE(o);
  ASSERT_EQ(o->category_count, 9u);
  std::vector<std::string> names;
  // All names share one buffer, with an offset for the start of each.
  for (uint32_t i = 0; i < 9; i++) names.emplace_back(o->names + o->name_offsets[i]);
  EXPECT_EQ(names, (std::vector<std::string>{"autos", "fruit", "few", "cats", "anchored", "people",
                                             "fresh fruit", "limit", "a:b"}));
  EXPECT_EQ(find_static_hash_string("fruit", o->name_index), 1u);
  EXPECT_EQ(find_static_hash_string("a:b", o->name_index), 8u);
  // "near" gave no rule, so it has no category either, and the lookup returns 100000000 for not
  // found.
  EXPECT_EQ(find_static_hash_string("near", o->name_index), 100000000u);
  EXPECT_EQ(std::vector<uint32_t>(o->placeholder_flags, o->placeholder_flags + 9),
            (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(std::vector<uint32_t>(o->category_of_rule, o->category_of_rule + 9),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Weights: default bias 5; relevancy bias 1.0 unless a line gives one.
  ASSERT_EQ(o->has_weights, 1);
  EXPECT_EQ(o->weight_base, 5u);
  EXPECT_FLOAT_EQ(o->bias->data[0], 0.5f);
  EXPECT_FLOAT_EQ(o->factor->data[0], 2.0f);
  EXPECT_FLOAT_EQ(o->bias->data[1], 0.25f);
  EXPECT_FLOAT_EQ(o->factor->data[1], 1.5f);
  // "few" has no line in the weight file and gets a bias of 0 and a factor of 1.
  EXPECT_FLOAT_EQ(o->bias->data[2], 0.0f);
  EXPECT_FLOAT_EQ(o->factor->data[2], 1.0f);
  // The fourth column on the line for "fruit" is enough to switch thresholds on for the whole
  // object.
  EXPECT_EQ(o->has_thresholds, 1);
  EXPECT_FLOAT_EQ(o->thresholds->data[1], 0.75f);
  EXPECT_EQ(o->suppressed[1], 3);
  ASSERT_NE(o->query_set, nullptr);
  EXPECT_EQ(o->query_set[0], 1u);
  EXPECT_EQ(o->query_set[1], 0u);
  EXPECT_STREQ(get_d_strings(nullptr, o->query_lists, 0), "car,@fruit");
  EXPECT_EQ(o->has_rule_texts, 1);
  // "fruit" is defined on two lines, and the text kept is that of the later one.
  EXPECT_STREQ(get_d_strings(nullptr, o->rule_terms, 1), "pear");
  ASSERT_NE(o->Description, nullptr);
  EXPECT_STREQ(get_static_d_strings(0, o->Description), "Cars and autos");
  // A category without a description gets an empty string, so the texts stay aligned with the
  // category indexes.
  EXPECT_STREQ(get_static_d_strings(1, o->Description), "");
  // The rule set: nine rules, the macro resolved to rule 1.
  ASSERT_NE(o->rules, nullptr);
  EXPECT_EQ(o->rules->rule_count, 9u);
  // The rule for "fresh fruit" uses the result of the rule for "fruit", so it needs a second level
  // after it.
  EXPECT_EQ(o->rules->level_count, 2u);
}

TEST_F(object_fixture, HeaderWithAColonSwitchesTheThirdColumnOn) {
  std::string base = write("h.txt", {"1:a:\"x\"", "2:b:\"y\""});
  // The first line gives the base 5 and, after the colon, a threshold of 0.25 for categories
  // without their own. Thresholds are then on although the line for "a" has no such column.
  write("h.txt.wt", {"5:0.25", "a:1:2"});
  mcatobj_own o(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                              nullptr, nullptr, 0, nullptr, nullptr, nullptr, "*", 0, nullptr,
                              nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->weight_base, 5u);
  EXPECT_EQ(o->has_thresholds, 1);
  EXPECT_FLOAT_EQ(o->fallback_threshold, 0.25f);
  // No ".wt" file lies beside this one, so the object has no weights and the array pointer stays
  // null.
  mcatobj_own none(build_mcatobj(write("n.txt", {"1:a:\"x\""}).c_str(), tokenizer_path.c_str(),
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 2, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                 nullptr, "*", 0, nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->has_weights, 0);
  EXPECT_EQ(none->bias, nullptr);
}

}  // namespace

namespace {

TEST_F(object_fixture, BuildsLeaveNothingInTheTemporaryFolder) {
  std::string good = write("g.txt", {"1:a:\"x\"", "2:b:(AND,_vmac:\"@a\",\"y\")"});
  // Two macros that refer to each other cannot be put in any order, so this build must fail. It
  // covers the cleanup after an error, as the first file covers it after success.
  std::string cyclic = write("c.txt", {"1:a:(OR,_vmac:\"@b\")", "2:b:(OR,_vmac:\"@a\")"});
  // Set up before both builds so that their temporary files would land in this folder, where the
  // listing can find them.
  catmatch_test::private_tmpdir tmp;
  ASSERT_FALSE(tmp.path.empty());
  mcatobj_own o(build_mcatobj(good.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                              nullptr, nullptr, 0, nullptr, nullptr, nullptr, "*", 0, nullptr,
                              nullptr, nullptr, 0, nullptr));
  EXPECT_TRUE(o);
  vizev_testing::recording_handler handler;
  mcatobj_own none(build_mcatobj(cyclic.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                                 nullptr, nullptr, 0, nullptr, nullptr, nullptr, "*", 0, nullptr,
                                 nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(none);
  EXPECT_EQ(catmatch_test::listing(tmp.path), "");
  // Nothing beside the definition files either.
  EXPECT_EQ(catmatch_test::listing(dir.path()), "c.txt\ng.txt\nwords.tkzo\n");
}

}  // namespace
