// The category rule validator: decides whether the text of one category
// rule is well formed. The rule is parsed with a grammar of its own (a
// lexer rule text and an LR grammar with named callbacks) into a tree of
// operator and term nodes, and up to three checks run over the tree:
// structure (operand counts), NOT placement (a NOT only directly under an
// AND) and fields (positional operators over terms of one field). It
// answers yes or no, without a message.
//
// Node kinds: 0 not yet known, 1 term, 2 AND, 3 OR, 4 NOT, 5 MIN, 6 MINOC,
// 7 MAXOC, 8 DIST, 9 START, 10 END, 11 ORD, 12 SENT, 13 PAR, 14 ORDDIST,
// 15 MAXSENT, 16 MAXPAR, 17 PARPOS, 18 NOTIN, 19 NOTINSENT, 20 NOTINPAR,
// 21 NOTINDIST. The empty disjunction "(OR)" is an OR node without
// children (so the structure check refuses it).
//
// Rules nested deeper than MCAT_RULE_MAX_DEPTH parentheses are invalid
// (the checks walk the tree recursively).
//
// Thread-safety: a validator is read-only once made and may serve several
// threads; each thread checks with its own context.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct search_grammar;
struct ty_context;

struct mcat_rule_validator {
  search_grammar* grammar;
  int32_t structure_check;
  int32_t not_check;
  int32_t field_check;
};

struct mcat_rule_validator_node {
  int32_t kind = 0;
  mcat_rule_validator_node* parent = nullptr;
  uint32_t child_count = 0;
  std::vector<mcat_rule_validator_node*> children;
  int32_t number = 100000000;
  int32_t field_id = 0;
};

struct mcat_rule_validator_context {
  ty_context* parse;
  std::vector<mcat_rule_validator_node*> free_nodes;
  std::vector<mcat_rule_validator_node*> used_nodes;
  std::string text;
  std::unordered_map<std::string, int32_t> fields;
  int32_t next_field_id;
};

// All three checks off. Null after the grammar engine raised.
mcat_rule_validator* new_mcat_rule_validator();
// All three checks on.
mcat_rule_validator* new_full_mcat_rule_validator();
void set_structure_check_mcat_rule_validator(mcat_rule_validator* validator, int on);
void set_not_check_mcat_rule_validator(mcat_rule_validator* validator, int on);
void set_field_check_mcat_rule_validator(mcat_rule_validator* validator, int on);
void free_mcat_rule_validator(mcat_rule_validator* validator);

mcat_rule_validator_context* new_mcat_rule_validator_context();
void free_mcat_rule_validator_context(mcat_rule_validator_context* context);

// 1 when the rule is valid, else 0. The rule text is not changed.
int check_rule_mcat_rule_validator(const mcat_rule_validator* validator,
                                   mcat_rule_validator_context* context, const char* rule);
