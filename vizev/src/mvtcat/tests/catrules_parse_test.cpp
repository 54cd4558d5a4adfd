// The rule language: every line of one table either compiles to its exact
// code or fails with its exact message at its exact position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvtcat/catrules/mcat_rule_macros.h"
#include "mvtcat/catrules/mcatrules_parse.h"
#include "mvtcat/catrules/mcatrules_record.h"

namespace {

// Outcome of one parse. The strings are copies, so they stay valid after the field table that
// parse() uses is gone. texts and fields run parallel, one entry per term of the rule in the order
// of rule_term_ids.
struct parsed {
  int ok = 0;
  mcat_rule_tables t;
  mcat_rule_macros macros;
  std::vector<std::string> texts;
  std::vector<std::string> fields;
};

// Lets unique_ptr release the field table when parse() returns, which is why parse() copies field
// names out first.
struct field_table_deleter {
  void operator()(mcat_field_table* f) const { free_mcat_field_table(f, 0); }
};

// Compiles one line into out. The field table and the hash of seen terms are new on each call, so
// a term met in one call cannot affect the next. Only first_id carries numbering in, and limit
// bounds the rule numbers that macros may involve.
void parse(parsed* out, const std::string& line, int32_t first_id = 0, uint32_t limit = 100,
           const char* defaults = nullptr) {
  std::unique_ptr<mcat_field_table, field_table_deleter> fields(new_mcat_field_table());
  hash_string* seen = new_hash_string(11, 0);
  out->t.next_term_id = first_id;
  out->ok = parse_rule_mcatrules(line.c_str(), &out->t, fields.get(), &out->macros, defaults, seen,
                                 limit);
  free_hash_string(seen);
  // The term texts lie back to back, each closed by a zero byte, so the number of terms must come
  // from rule_term_ids. For "a" and "b" the walk steps 2 bytes each time: one for the letter, one
  // for its terminator.
  const char* p = out->t.rule_term_texts.c_str();
  for (size_t j = 0; j < out->t.rule_term_ids.size(); j++) {
    out->texts.emplace_back(p);
    p += out->texts.back().size() + 1;
    const char* name = field_name_mcat_field_table(
        static_cast<uint32_t>(out->t.rule_term_fields[j]), fields.get());
    // A group of default fields has no single name and yields null here; building a std::string
    // from null would be undefined, so a marker takes its place.
    out->fields.emplace_back(name != nullptr ? name : "<group>");
  }
}

// A row with empty code stands for a line that must be refused; its texts are then not compared.
struct code_case {
  const char* line;
  std::vector<int32_t> code;
  std::vector<std::string> texts;
};

// The code is a prefix form: operator, its number if it takes one, operand count, then the
// operands. (AND,"a",(NOT,"b")) gives 1 2 for AND with two operands, 1000 for term 0, then 3 1 for
// NOT with one operand and 1001 for term 1. Terms are written as 1000 plus their id, and PARPOS_3
// is stored as 2, one less than written, while 0 and 1 both give 0.
TEST(CatrulesParse, LinesCompileToTheirCode) {
  const code_case cases[] = {
      {"R1:(AND,\"a\",(NOT,\"b\"))", {1, 2, 1000, 3, 1, 1001}, {"a", "b"}},
      {"1:(AND,\"a\")", {1, 1, 1000}, {"a"}},
      {"R1:(MIN_2x,\"a\",\"b\")", {4, 2, 2, 1000, 1001}, {"a", "b"}},
      {"R1:(MIN_,\"a\")", {4, 0, 1, 1000}, {"a"}},
      // A count of 1000 or more is a number in the code, not a term.
      {"R1:(MIN_1500,\"a\",\"b\")", {4, 1500, 2, 1000, 1001}, {"a", "b"}},
      {"R1:(PARPOS_1,\"a\")", {17, 0, 1, 1000}, {"a"}},
      {"R1:(PARPOS_0,\"a\")", {17, 0, 1, 1000}, {"a"}},
      {"R1:(PARPOS_3,\"a\")", {17, 2, 1, 1000}, {"a"}},
      {"R1:(OR)", {2, 0}, {}},
      {"R1:(AND,\"a\",)", {1, 1, 1000}, {"a"}},
      {"R1:(AND,,\"a\")", {1, 1, 1000}, {"a"}},
      {"R1:(AND,\"a\"b\")", {1, 1, 1000}, {"a\"b"}},
      {"R1:(AND,\"a\\\"b\")", {1, 1, 1000}, {"a\"b"}},
      {"R1:(AND,\"a\\b\")", {1, 1, 1000}, {"a\\b"}},
      {"R1:(AND,_title:1)", {1, 1, 1000}, {"FIELDEXIST"}},
      {"R1:(AND,_title:0,\"x\")", {1, 2, 1000, 1001}, {"FIELDNOTEXIST", "x"}},
      {"R1:(AND,_price>12.5)", {1, 1, 1000}, {"MVNUMGT12.5"}},
      {"R1:(AND,_price<3)", {1, 1, 1000}, {"MVNUMLT3"}},
      {"R1:(AND,_price>,\"a\")", {1, 2, 1000, 1001}, {"MVNUMGT", "a"}},
      {"R3:(AND,\"a\")  ", {1, 1, 1000}, {"a"}},
      {"R1:(NOTINSENT,\"a\",\"b\")", {15, 2, 1000, 1001}, {"a", "b"}},
      {"R1:(NOTINPAR,\"a\",\"b\")", {16, 2, 1000, 1001}, {"a", "b"}},
      {"R1:(NOTINDIST_4,\"a\",\"b\")", {20, 4, 2, 1000, 1001}, {"a", "b"}},
      {"R1:(NOTIN,\"a\",\"b\")", {14, 2, 1000, 1001}, {"a", "b"}},
      {"R1:(ORDDIST_3,\"a\",\"b\")", {18, 3, 2, 1000, 1001}, {"a", "b"}},
      {"R1:(ORD,\"a\")", {10, 1, 1000}, {"a"}},
      {"R1:(DIST_5,(SENT,\"a\"),(PAR,\"b\"))", {5, 5, 2, 6, 1, 1000, 7, 1, 1001}, {"a", "b"}},
      {"R1:(START_1,(END_2,(MINOC_3,(MAXOC_4,(MAXPAR_5,(MAXSENT_6,\"a\"))))))",
       {8, 1, 1, 9, 2, 1, 11, 3, 1, 19, 4, 1, 12, 5, 1, 13, 6, 1, 1000},
       {"a"}},
      {"R1:( AND , \"a\" )", {}, {}},  // "( AND": not an operator name
      {"R1:(AND\n,\"a\")", {1, 1, 1000}, {"a"}},
      {"R1:(AND,\"x]_U:3\")", {1, 1, 1000}, {"x]"}},
      {"R1:(AND,_f\\a=\"v\":\"t\")", {1, 1, 1000}, {"t"}},
  };
  for (const code_case& c : cases) {
    SCOPED_TRACE(c.line);
    parsed r;
    parse(&r, c.line);
    if (c.code.empty()) {
      EXPECT_EQ(r.ok, 0);
      continue;
    }
    // A refusal here leaves the whole test, so later rows do not run; the parser's message tells
    // why.
    ASSERT_EQ(r.ok, 1) << r.t.message;
    EXPECT_EQ(r.t.code, c.code);
    EXPECT_EQ(r.texts, c.texts);
    // Field tests such as _title:1 count as terms too, under the text they are turned into.
    EXPECT_EQ(r.t.term_count, c.texts.size());
  }
}

// Ids go on from the counter passed in: with 40 the four terms get 40 to 43, appear as 1040 to
// 1043, and leave 44 for the next rule.
TEST(CatrulesParse, TermIdsContinueTheCounter) {
  parsed r;
  parse(&r, "R7:(AND,\"x\",(MIN_2,\"y\",\"z\",\"w\"))", 40);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.t.code, (std::vector<int32_t>{1, 2, 1040, 4, 2, 3, 1041, 1042, 1043}));
  EXPECT_EQ(r.t.next_term_id, 44);
  // Nodes are numbered as they open. The outer AND has no parent and holds 100000000; MIN_2 is
  // node 1 and points to node 0.
  EXPECT_EQ(r.t.node_parent, (std::vector<int32_t>{100000000, 0}));
}

// position is a zero-based offset into line; it equals the length of the line when the text ends
// too early.
struct error_case {
  const char* line;
  const char* message;
  uint32_t position;
};

// Positions show where parsing stopped, not where the faulty item began. In R1:(ORDER,"a") the
// operator ORD is accepted at offsets 4 to 6, and the E at 7 is reported because a comma was due
// there.
TEST(CatrulesParse, LinesFailWithTheirMessageAndPosition) {
  const error_case cases[] = {
      {"R1(AND,\"a\")", "Expecting ':'.", 11},
      {"R1:(ORDER,\"a\")", "Illegal operator or missing comma after operator.", 7},
      {"R1:(and,\"a\")", "Illegal operator.", 4},
      {"R1:(AND,(OR,\"a\"),)", "Invalid or missing operand.", 17},
      {"R1:(AND,(OR,\"a\")\"b\")", "Invalid operand or missing comma.", 16},
      {"R1:(AND,\"abc", "Unexpected end of rule. Missing close quote.", 12},
      {"R1:(AND,\"a\"", "Unexpected end of rule. (Perhaps missing ')'.)", 11},
      {"R1:(AND,_title:10)", "Syntax Error.", 16},
      {"R1:x", "Syntax Error.", 3},
      {"R1:)", "Too many ')'s in rule.", 3},
      {"R1:(AND,_price>1e5)", "Expecting a number.", 16},
      {"R1:(AND,\"a???b\")", "Undefined macro.", 15},
      {"R1:(AND,_x:\"a???b\")", "Undefined macro.", 18},
      // A rule's own number (":2:", which the rule-set build keeps as its
      // value) may follow it; nothing else may.
      {"R3:(AND,\"a\"):x:", "Extra characters after end of rule (Too many ')'s).", 12},
      {"R3:(AND,\"a\"):2:x", "Extra characters after end of rule (Too many ')'s).", 15},
      {"R3:(AND,\"a\"))", "Extra characters after end of rule (Too many ')'s).", 12},
      {"R1:(OR[NW],(AND[0.2],\"a\"),(AND,\"b\"))",
       "Child nodes of normalized weighted nodes must have weights.", 30},
      {"R1:(OR[NW],(AND[1.5],\"a\"))", "Illegal node weight.", 16},
      {"R1:(AND[F],(OR[0.5],\"a\"))", "Illegal node weight.", 15},
      {"R1:(AND[],\"a\")", "Invalid node weight type.", 8},
      {"R1:(AND[F][NW],\"a\")", "Node cannot have more than one weight type.", 11},
      {"R1:(AND[x],\"a\")", "Invalid node weight type.", 8},
      {"R1:(AND[0.5,\"a\")", "Invalid node weight type or missing ']'.", 11},
      {"R1:(OR[NW],(AND[0.5],(OR[0.5],\"a\")))",
       "All children of normalized weighted notes must be normalized.", 29},
      {"R1:(AND(", "Illegal operator or missing comma after operator.", 7},
      {"R1:(AND,_f=\"a\")", "Expecting colon.", 11},
      {"R1:(AND,_f\\a=v:\"t\")", "Quotes must follow fieldname\\attribute name= ", 13},
      {"R1:(AND,_f\\a=\"v", "attribute value must end with quotes ", 15},
      {"R1:(AND,_f:x)", "Expecting quotes.", 11},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.line);
    parsed r;
    parse(&r, c.line);
    // The checks do not stop the loop, so a wrong row still shows its message and position, and
    // the rows after it run.
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.t.message, c.message);
    EXPECT_EQ(r.t.error_position, c.position);
  }
}

// Weights are kept for the whole rule as soon as one node has a bracket, and the arrays then have
// an entry for every node in opening order.
TEST(CatrulesParse, NodeWeightsAndTypes) {
  parsed a;
  parse(&a, "R1:(AND[0.5],\"a\")");
  ASSERT_EQ(a.ok, 1);
  EXPECT_EQ(a.t.node_count, 1u);
  EXPECT_FLOAT_EQ(a.t.node_weight[0], 0.5f);
  parsed b;
  parse(&b, "R1:(OR,(AND[0.5],\"a\"),(AND,\"b\"))");
  ASSERT_EQ(b.ok, 1);
  EXPECT_EQ(b.t.node_count, 3u);
  // Nodes without a bracket get weight 1, here the OR and the second AND.
  EXPECT_EQ(b.t.node_weight, (std::vector<float>{1.0f, 0.5f, 1.0f}));
  EXPECT_EQ(b.t.node_weight_type, (std::vector<int32_t>{2, 0, 0}));
  parsed c;
  parse(&c, "R1:(OR[NW],(AND[0.2],\"a\"),(AND[F],\"b\"))");
  ASSERT_EQ(c.ok, 1) << c.t.message;
  // [NW] gives type 3, a plain number 0 and [F] 1. [F] satisfies the demand that children of a
  // normalized node carry weights, though it has no number.
  EXPECT_EQ(c.t.node_weight_type, (std::vector<int32_t>{3, 0, 1}));
  parsed d;
  parse(&d, "R1:(AND,\"a\")");
  EXPECT_EQ(d.t.node_count, 0u);  // no bracket: weights not kept
}

// The flag survives nested and empty ORs, but a single AND at any depth clears it.
TEST(CatrulesParse, OrOnlyFlag) {
  const std::pair<const char*, int> cases[] = {
      {"R1:(OR,(OR,\"a\"),\"b\")", 1}, {"R1:(OR,(AND,\"a\"),\"b\")", 0}, {"R1:(OR)", 1}};
  for (const auto& [line, flag] : cases) {
    parsed r;
    parse(&r, line);
    EXPECT_EQ(r.t.or_only, flag) << line;
  }
}

TEST(CatrulesParse, TermSuffixesNumbersAndLabels) {
  parsed r;
  parse(&r, "R1:(AND,\"a\":2:,\"b\",\"c\":7:PERSON:)");
  ASSERT_EQ(r.ok, 1) << r.t.message;
  // A term without a number holds 100000000, so that 0 stays distinct from none.
  EXPECT_EQ(r.t.term_number, (std::vector<int32_t>{2, 100000000, 7}));
  // Once any term of the rule has a suffix, flag A marks only the terms with one, so "b" gets 0.
  // In a rule without suffixes a plain term gets 1, as the last check of this test shows.
  EXPECT_EQ(r.t.term_flag_a, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(r.t.term_label_flag, (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(r.t.term_label_offset, (std::vector<int32_t>{100000000, 100000000, 0}));
  // The length 7 takes in the zero byte that ends the label; a plain literal would stop before it.
  EXPECT_EQ(r.t.labels, std::string("PERSON\0", 7));
  // Without a closing colon the number runs to the end of the line.
  parsed s;
  parse(&s, "R1:(AND,\"a\":2,\"b\")");
  EXPECT_EQ(s.t.term_number[0], 2);
  // The second term is swallowed by the suffix of the first and never becomes a term.
  EXPECT_EQ(s.t.term_count, 1u);
  // Field tests keep flag A 0 in a rule without suffixes.
  parsed f;
  parse(&f, "R1:(AND,_t:1,\"a\")");
  EXPECT_EQ(f.t.term_flag_a, (std::vector<uint8_t>{0, 1}));
}

// A term that names no field belongs to "all", unless default fields are given; then such terms
// share one group, and a term with its own field keeps it.
TEST(CatrulesParse, FieldsAndDefaultGroup) {
  parsed r;
  parse(&r, "R1:(AND,\"a\",_title:\"b\")");
  EXPECT_EQ(r.fields, (std::vector<std::string>{"all", "title"}));
  parsed g;
  parse(&g, "R1:(AND,\"a\",_title:\"b\",\"c\")", 0, 100, "body, head");
  // "a" and "c" share number 0 for the group, while title has 1.
  EXPECT_EQ(g.t.rule_term_fields, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(g.fields, (std::vector<std::string>{"<group>", "title", "<group>"}));
}

// With a limit of 2, rule numbers 0 and 1 are in range. The bound holds for the rule referred to
// and for the rule that refers, which is why R7 fails even with "@0".
TEST(CatrulesParse, MacroTermsRecordUsesWithinTheRuleCount) {
  parsed r;
  parse(&r, "R1:(AND,_vmac:\"@0\",\"x\")", 0, 2);
  ASSERT_EQ(r.ok, 1) << r.t.message;
  EXPECT_EQ(r.texts[0], "0");
  ASSERT_EQ(r.macros.uses.size(), 1u);
  // The pair holds the line's own number, 1, and then the number after the @, 0.
  EXPECT_EQ(r.macros.uses[0], (std::pair<uint32_t, uint32_t>{1, 0}));
  for (const char* line :
       {"R1:(AND,_vmac:\"@5\")", "R7:(AND,_vmac:\"@0\")", "R1:(AND,_vmac:\"@-1\")"}) {
    parsed bad;
    parse(&bad, line, 0, 2);
    EXPECT_EQ(bad.ok, 0) << line;
    EXPECT_EQ(bad.t.message, "Macro refers to a rule outside the rule file.");
    // A refused reference must leave no use behind.
    EXPECT_TRUE(bad.macros.uses.empty());
  }
}

TEST(CatrulesParse, NestingDepthIsBounded) {
  std::string deep = "R1:";
  // One level too many, and never closed: the depth message must win over the one for an
  // unfinished rule.
  for (uint32_t i = 0; i < MCAT_RULE_MAX_DEPTH + 1; i++) deep += "(OR,";
  parsed r;
  parse(&r, deep);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.t.message, "Rule nested too deeply.");
  std::string ok = "R1:";
  // Exactly the greatest depth is still allowed, this time with a term inside and all brackets
  // closed.
  for (uint32_t i = 0; i < MCAT_RULE_MAX_DEPTH; i++) ok += "(OR,";
  ok += "\"a\"";
  for (uint32_t i = 0; i < MCAT_RULE_MAX_DEPTH; i++) ok += ")";
  parsed s;
  parse(&s, ok);
  EXPECT_EQ(s.ok, 1) << s.t.message;
}

}  // namespace
