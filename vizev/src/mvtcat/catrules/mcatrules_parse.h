// The category rule language: one rule line, ‹R<number>:<expression>›,
// compiled into prefix code (operators as code, number, child count; terms
// as their global id plus 1000) with node weights and term tables.
//
// The tables live in an mcat_rule_tables record that the caller keeps for a
// whole rule set: the per-rule tables are refilled by every call, the
// per-term tables (indexed by global term id) and the label buffer grow
// across calls. Vectors keep their capacity, so parsing a long rule file
// allocates only while tables grow.
//
// Thread-safety: a tables record belongs to one build.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct hash_string;
struct mcat_field_table;
struct mcat_rule_macros;

// Deepest nesting of operator nodes that a rule may have.
inline constexpr uint32_t MCAT_RULE_MAX_DEPTH = 1000;

struct mcat_rule_tables {
  // Per rule (refilled by every call).
  std::vector<int32_t> code;
  std::vector<int32_t> rule_term_ids;
  std::vector<int32_t> rule_term_fields;
  std::string rule_term_texts;     // texts, each NUL-ended, in term order
  std::vector<float> node_weight;  // per operator node
  std::vector<int32_t> node_weight_type;
  std::vector<int32_t> node_parent;
  // Per global term id (grown across calls).
  int32_t next_term_id = 0;
  std::vector<int32_t> term_number;  // 100000000 when none
  std::vector<uint8_t> term_flag_a;
  std::vector<uint8_t> term_label_flag;
  std::vector<int32_t> term_label_offset;  // 100000000 when none
  std::unordered_map<int32_t, int32_t> term_tag_number;
  std::string labels;  // NUL-ended labels at running offsets
  // Outputs of the last call.
  uint32_t term_count = 0;
  uint32_t node_count = 0;  // operator nodes when the rule had a bracket, else 0
  int or_only = 0;
  uint32_t error_position = 0;
  std::string message;
  // Scratch of the call.
  std::vector<int32_t> stack;
  std::vector<int32_t> node_code;
  std::vector<int32_t> node_code_position;
  std::vector<int32_t> node_child_count;
  std::vector<uint8_t> term_has_suffix;  // per term of the rule
  std::string text;                      // the term being read
  std::string key;                       // its field key
  std::string number;                    // its suffix number
};

// True when the operator of `code` takes a number (MIN_n, DIST_n, ...). In
// a rule's code an operator node is its code, that number when it takes one
// and its child count; a term is 1000 + its id.
bool numbered_rule_code(int32_t code);

// Parses one rule line. `default_fields` is the comma-separated default
// field list or null, `default_seen` the names of the default group entered
// so far (needed with a list), `rule_limit` the number of rules of the file:
// a macro term or a rule using one whose number is not below it is refused
// with "Macro refers to a rule outside the rule file.". Returns 1 on success,
// else 0 with the message and its position in the tables.
int parse_rule_mcatrules(const char* line, mcat_rule_tables* tables, mcat_field_table* fields,
                         mcat_rule_macros* macros, const char* default_fields,
                         hash_string* default_seen, uint32_t rule_limit);
