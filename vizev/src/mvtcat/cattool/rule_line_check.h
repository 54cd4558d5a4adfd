// Checks one numbered category definition line whose definition is a rule
// expression ("12:name:(AND,...)"): a quick hand-written syntax check that
// gives a short message, then the grammar-based rule validator on the
// expression.
//
// Thread-safety: as the validator's (one context per thread).
#pragma once

#include <string>

struct mcat_rule_validator;
struct mcat_rule_validator_context;

// 1 when the line passes both checks, else 0 with a message ("Rule Number
// Missing", "Rule Id Missing", "Syntax Error" or a message of the syntax
// check).
int check_rule_line(std::string* message, const char* line, const mcat_rule_validator* validator,
                    mcat_rule_validator_context* context);
// The syntax check alone: 1, or 0 with the last message set ("Rule Id
// Missing", "Unknown operator at ...", "Unbalanced parenthesis.\n",
// "Syntax error at ...", "Missing quote.\n", "Missing numeric
// argument.\n", "Missing closing quote.\n", "Error at \n...").
int check_rule_line_syntax(std::string* message, const char* line);
