// The rule validator and the rule line check: tables of rules and lines,
// and agreement with the rule parser of the rule-set build.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvtcat/catrules/mcat_rule_macros.h"
#include "mvtcat/catrules/mcatrules_parse.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/cattool/mcat_rule_validator.h"
#include "mvtcat/cattool/rule_line_check.h"
#include "mvtcat/tests/cattool_random_rules.h"

namespace {

struct validator_deleter {
  void operator()(mcat_rule_validator* v) const { free_mcat_rule_validator(v); }
};
struct context_deleter {
  void operator()(mcat_rule_validator_context* c) const { free_mcat_rule_validator_context(c); }
};
using validator_own = std::unique_ptr<mcat_rule_validator, validator_deleter>;
using context_own = std::unique_ptr<mcat_rule_validator_context, context_deleter>;

// Whether the rule parser of the rule-set build accepts "R1:" + rule.
bool parser_accepts(const std::string& rule) {
  mcat_rule_tables t;
  mcat_rule_macros macros;
  mcat_field_table* fields = new_mcat_field_table();
  hash_string* seen = new_hash_string(11, 0);
  const int ok =
      parse_rule_mcatrules(("R1:" + rule).c_str(), &t, fields, &macros, nullptr, seen, 100);
  free_hash_string(seen);
  free_mcat_field_table(fields, 0);
  return ok == 1;
}

struct CattoolValidator : ::testing::Test {
  validator_own full{new_full_mcat_rule_validator()};
  validator_own bare{new_mcat_rule_validator()};
  context_own context{new_mcat_rule_validator_context()};
  int check(const mcat_rule_validator* v, const std::string& rule) {
    return check_rule_mcat_rule_validator(v, context.get(), rule.c_str());
  }
};

TEST_F(CattoolValidator, ChecksTable) {
  ASSERT_NE(full, nullptr);
  struct row {
    const char* rule;
    int full;  // all three checks on
    int bare;  // grammar only
  };
  const row rows[] = {
      {"(AND,\"a\",\"b\")", 1, 1},
      {"(AND,\"a\")", 1, 1},
      {"(OR,(AND,\"a\"))", 0, 1},  // a single-child AND below the root
      {"(NOT,\"a\")", 0, 1},       // a NOT needs an AND parent
      {"(AND,\"a\",(NOT,\"b\"))", 1, 1},
      {"(OR,\"a\",(NOT,\"b\"))", 0, 1},
      {"(MIN_3,\"a\",\"b\")", 0, 1},
      {"(MIN_2,\"a\",\"b\")", 1, 1},
      {"(MIN_99999999999,\"a\")", 0, 1},
      {"(DIST_5,\"a\")", 0, 1},
      {"(DIST_5,(OR,\"a\",\"b\"))", 1, 1},
      {"(SENT,\"a\")", 0, 1},
      {"(PAR,(OR,\"a\"))", 1, 1},
      {"(ORD,\"a\")", 0, 1},
      {"(ORDDIST_2,\"a\",\"b\")", 1, 1},
      {"(SENT,_title:\"a\",\"b\")", 0, 1},
      {"(SENT,_title:\"a\",_title:\"b\")", 1, 1},
      {"(AND,_title:\"a\",\"b\")", 1, 1},
      {"(ORD,(OR,_t:\"a\",_t:\"b\"),_t:\"c\")", 1, 1},
      {"(ORD,(OR,_t:\"a\",_u:\"b\"),_t:\"c\")", 0, 1},
      {"(AND,\"a \\\"b\\\" c\")", 1, 1},
      {"(AND,\"caf\xC3\xA9\")", 1, 1},
      {"(and,\"a\")", 0, 0},
      {"(AND,\"\")", 0, 0},  // an empty term does not lex
      {"(NOTINDIST_3,\"a\",\"b\")", 1, 1},
      {"(NOTINDIST,3,\"a\",\"b\")", 0, 0},
      {"(NOTIN,\"a\",\"b\",\"c\")", 0, 0},
      {"(NOTIN_3,\"a\",\"b\")", 0, 0},
      {"(NOTINSENT,\"a\",(OR,\"b\",\"c\"))", 1, 1},
      {"(NOTINPAR,\"a\",_t:\"b\")", 0, 1},  // two fields under one positional operator
      {"(OR)", 0, 1},
      {"(AND,_price>12.5,_t:1,_x<-3,_y=\"v\",_f\\a=\"v\":\"t\")", 1, 1},
      {"(AND,_price>x)", 0, 0},
      {"(START_1,(END_2,(MINOC_3,(MAXOC_4,(MAXPAR_5,(MAXSENT_6,(PARPOS_7,\"a\"))))))) ", 1, 1},
      {"(AND,\"a\",)", 0, 0},
      {"\"a\"", 0, 0},
      {"", 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(check(full.get(), r.rule), r.full) << r.rule;
    EXPECT_EQ(check(bare.get(), r.rule), r.bare) << r.rule;
  }
  // Each switch alone.
  validator_own only(new_mcat_rule_validator());
  set_not_check_mcat_rule_validator(only.get(), 1);
  EXPECT_EQ(check(only.get(), "(NOT,\"a\")"), 0);
  EXPECT_EQ(check(only.get(), "(MIN_3,\"a\")"), 1);
  set_not_check_mcat_rule_validator(only.get(), 0);
  set_structure_check_mcat_rule_validator(only.get(), 1);
  EXPECT_EQ(check(only.get(), "(MIN_3,\"a\")"), 0);
  EXPECT_EQ(check(only.get(), "(SENT,_a:\"x\",_b:\"y\")"), 1);
  set_structure_check_mcat_rule_validator(only.get(), 0);
  set_field_check_mcat_rule_validator(only.get(), 1);
  EXPECT_EQ(check(only.get(), "(SENT,_a:\"x\",_b:\"y\")"), 0);
}

TEST_F(CattoolValidator, NestingDepthIsBounded) {
  auto nested = [](uint32_t depth) {
    std::string s;
    for (uint32_t i = 0; i < depth; i++) s += "(OR,";
    s += "\"a\"";
    for (uint32_t i = 0; i < depth; i++) s += ")";
    return s;
  };
  EXPECT_EQ(check(full.get(), nested(MCAT_RULE_MAX_DEPTH)), 1);
  EXPECT_EQ(check(full.get(), nested(MCAT_RULE_MAX_DEPTH + 1)), 0);
  EXPECT_EQ(check(full.get(), std::string(100000, '(')), 0);
  // The context keeps working after a refused rule.
  EXPECT_EQ(check(full.get(), "(AND,\"a\",\"b\")"), 1);
}

TEST_F(CattoolValidator, LineCheckMessages) {
  struct row {
    const char* line;
    int syntax;  // result of the syntax check alone
    int whole;   // result of the whole check
    const char* message;
  };
  const row rows[] = {
      {"12:name:(AND,\"a\",(NOT,\"b\"))", 1, 1, ""},
      {"1:x:(AND[0.5],\"a\")", 0, 0, "Syntax error at [0.5],\"a\")"},
      {"1:x:(MIN_2[0.5],\"a\",\"b\")", 1, 0, "Syntax Error"},
      {"1:x:(AND,\"a\":3:)", 0, 0, "Syntax error at :3:)"},
      {"1:x:(AND,_p<=3)", 0, 0, "Missing quote.\n"},
      {"1:x:(AND,_p<3)", 1, 1, ""},
      {"1:x:(AND,(OR,\"a\")", 0, 0, "Unbalanced parenthesis.\n"},
      {"x:y:(AND,\"a\")", 0, 0, "Rule Id Missing"},
      {"1:(AND,\"a\")", 0, 0, "Rule Id Missing"},
      {"1:x:(FOO,\"a\")", 0, 0, "Unknown operator at FOO,\"a\")"},
      {"1:x:(AND,x)", 0, 0, "Syntax error at x)"},
      {"1:x:(AND,\"a\",x)", 0, 0, "Syntax error at x)"},
      {"1:x:(AND,\"a\"),\"b\\\")", 0, 0, "Missing closing quote.\n"},
      {"1:x:(AND,_f:x)", 0, 0, "Missing quote.\n"},
      {"1:x:(AND,_p>\"3\")", 0, 0, "Missing numeric argument.\n"},
      {"1:x:(AND,_f\"x\")", 0, 0, "Error at \n\"x\")"},
      {"1:x:(AND,_f\\a=\"v\":\"t\")", 1, 1, ""},
      {"1:x:(AND,\"@macro\", _t:1)", 1, 1, ""},
      {"1:x:(NOT,\"a\")", 1, 0, "Syntax Error"},
      {"1:x:(SENT,_t:\"a\",\"b\")", 1, 0, "Syntax Error"},
  };
  for (const row& r : rows) {
    std::string message;
    EXPECT_EQ(check_rule_line_syntax(&message, r.line), r.syntax) << r.line;
    message.clear();
    EXPECT_EQ(check_rule_line(&message, r.line, full.get(), context.get()), r.whole) << r.line;
    EXPECT_EQ(message, r.message) << r.line;
  }
}

// The rules of the rule language's own table, with what the rule parser
// and the validator (grammar only) answer. They differ where the parser is
// lenient (numbered operators with text after the number or without one,
// empty operands, term suffixes, weights, unescaped quotes inside terms,
// blanks inside operator names' surroundings) and where the validator
// knows forms the parser refuses (the "=" field form, a comparison without
// a number).
TEST_F(CattoolValidator, AgreesWithTheRuleParserOnItsTable) {
  struct row {
    const char* rule;
    int parser;
    int validator;
  };
  const row rows[] = {
      {"(AND,\"a\",(NOT,\"b\"))", 1, 1},
      {"(AND,\"a\")", 1, 1},
      {"(MIN_2x,\"a\",\"b\")", 1, 0},  // text after the number
      {"(MIN_,\"a\")", 1, 0},          // no number
      {"(PARPOS_1,\"a\")", 1, 1},
      {"(OR)", 1, 1},
      {"(AND,\"a\",)", 1, 0},  // empty operand
      {"(AND,,\"a\")", 1, 0},
      {"(AND,\"a\"b\")", 1, 0},  // a quote inside a term
      {"(AND,\"a\\\"b\")", 1, 1},
      {"(AND,\"a\\b\")", 1, 1},
      {"(AND,_title:1)", 1, 1},
      {"(AND,_title:0,\"x\")", 1, 1},
      {"(AND,_price>12.5)", 1, 1},
      {"(AND,_price<3)", 1, 1},
      {"(AND,_price>,\"a\")", 1, 0},  // a comparison without its number
      {"(AND,\"a\")  ", 1, 1},
      {"(NOTINSENT,\"a\",\"b\")", 1, 1},
      {"(NOTINPAR,\"a\",\"b\")", 1, 1},
      {"(NOTINDIST_4,\"a\",\"b\")", 1, 1},
      {"(NOTIN,\"a\",\"b\")", 1, 1},
      {"(ORDDIST_3,\"a\",\"b\")", 1, 1},
      {"(ORD,\"a\")", 1, 1},
      {"(DIST_5,(SENT,\"a\"),(PAR,\"b\"))", 1, 1},
      {"(START_1,(END_2,(MINOC_3,(MAXOC_4,(MAXPAR_5,(MAXSENT_6,\"a\"))))))", 1, 1},
      {"( AND , \"a\" )", 0, 1},  // blanks around operator names
      {"(AND\n,\"a\")", 1, 1},
      {"(AND,\"x]_U:3\")", 1, 1},
      {"(AND,_f\\a=\"v\":\"t\")", 1, 1},
      {"(ORDER,\"a\")", 0, 0},
      {"(and,\"a\")", 0, 0},
      {"(AND,(OR,\"a\"),)", 0, 0},
      {"(AND,(OR,\"a\")\"b\")", 0, 0},
      {"(AND,\"abc", 0, 0},
      {"(AND,\"a\"", 0, 0},
      {"(AND,_title:10)", 0, 0},
      {"x", 0, 0},
      {")", 0, 0},
      {"(AND,_price>1e5)", 0, 0},
      {"(AND,\"a\"):2:", 1, 0},  // the rule's own number, which the parser keeps
      {"(AND,\"a\"))", 0, 0},
      {"(OR[NW],(AND[0.2],\"a\"),(AND,\"b\"))", 0, 0},
      {"(OR[NW],(AND[0.2],\"a\"),(AND[0.8],\"b\"))", 1, 0},  // node weights
      {"(AND[],\"a\")", 0, 0},
      {"(AND(", 0, 0},
      {"(AND,_f=\"a\")", 0, 1},  // the "=" field form
      {"(AND,_f\\a=v:\"t\")", 0, 0},
      {"(AND,_f:x)", 0, 0},
      {"(AND,\"a\":3:)", 1, 0},  // a term number suffix
  };
  for (const row& r : rows) {
    EXPECT_EQ(parser_accepts(r.rule), r.parser == 1) << r.rule;
    EXPECT_EQ(check(bare.get(), r.rule), r.validator) << r.rule;
  }
}

// Random rules of the common language (operators with the operand counts
// the validator's grammar has, quoted and fielded terms, blanks between
// items): the parser and the validator accept them all. With one byte
// deleted they answer alike, except where one of them is lenient: the
// parser takes empty operands, numbered operators whose number is missing
// or followed by text, quotes inside a term and empty field names; the
// validator's field names run over "," and ")" up to the next ":", "=",
// "<" or ">", and it refuses empty terms. So they may part only when the
// byte deleted is a quote, a backslash, a comma, an underscore, a
// comparison or colon, a digit or a point, the letter of a one-letter
// field name or of a one-letter term.
TEST_F(CattoolValidator, AgreesWithTheRuleParserOnRandomRules) {
  std::mt19937 rng(20261218);
  int mutated_agree = 0;
  int mutated_lenient = 0;
  for (int i = 0; i < 2000; i++) {
    std::string rule = cattool_test::random_rule(&rng, 4);
    if (rule[0] != '(') rule = "(AND," + rule + ")";
    ASSERT_TRUE(parser_accepts(rule)) << rule;
    ASSERT_EQ(check(bare.get(), rule), 1) << rule;
    const size_t cut = rng() % rule.size();
    std::string broken = rule;
    broken.erase(cut, 1);
    const bool p = parser_accepts(broken);
    const bool v = check(bare.get(), broken) == 1;
    if (p == v) {
      mutated_agree++;
      continue;
    }
    const char removed = rule[cut];
    const bool lenient_byte =
        std::string("\",_:<>.0123456789\\").find(removed) != std::string::npos;
    const bool field_letter = cut > 0 && rule[cut - 1] == '_';
    const bool emptied_term = cut > 0 && broken.compare(cut - 1, 2, "\"\"") == 0;
    EXPECT_TRUE(lenient_byte || field_letter || emptied_term) << rule << " -> " << broken;
    mutated_lenient++;
  }
  EXPECT_GT(mutated_agree, 1000);
  RecordProperty("lenient", mutated_lenient);
}

}  // namespace
