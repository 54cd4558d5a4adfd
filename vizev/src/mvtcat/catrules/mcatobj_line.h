// Category definition lines: the normalization and split of one line
// ("NUMBER:NAME:DEFINITION"), the gathering of one category's definitions,
// the assembly of its rule, the quoted texts of a line and the pass that
// replaces macro names by rule indices.
//
// Definitions: a rule expression "(...)", a "MIN_n," group, a "NEAR" group
// (parsed, contributes nothing), a "-" exclusion list or a term list
// (terms "_field:" optional, then a quoted text, separated by commas).
//
// Thread-safety: the records belong to one build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct case_mapping;
struct concept_name_registry;
struct hash_string;
struct uni_punc_mapping;

// The threshold marker of a category definition.
inline constexpr const char* MCAT_THRESHOLD_MARKER = "(OR,\"zqxTHRESHOLDzqx\")";

struct mcatobj_line {
  int32_t rule_flag = 0;
  std::string rule_text;
  int32_t exclusion_flag = 0;
  int32_t min_flag = 0;
  std::string min_argument;
  int32_t near_flag = 0;
  std::string near_argument;
  int32_t category_number = 0;
  std::string category_name;
  int32_t threshold_flag = 0;
  int32_t term_count = 0;
  std::vector<std::string> terms;
};

struct rule_parts {
  int32_t rule_flag = 0;
  std::string rule_text;
  std::vector<std::string> exclusion_terms;
  std::vector<std::string> min_arguments;
  std::vector<std::vector<std::string>> min_terms;
  std::vector<std::vector<std::string>> groups;
};

// Normalizes *line in place (lower-casing and mapping the term texts of a
// rule expression) and splits it into the record. 1 when the line is
// accepted, 0 when it is rejected.
int parse_mcatobj_line(mcatobj_line* record, std::string* line, const case_mapping* cases,
                       concept_name_registry* labels, const uni_punc_mapping* punctuation);
void reset_rule_parts(rule_parts* parts);
void add_line_rule_parts(rule_parts* parts, const mcatobj_line* line);
// The category's rule expression in *out; 0 when the category gives no
// rule. *macro_flag is set to 1 when a rule expression holds a macro
// reference (_vmac:"@).
int assemble_rule_parts(std::string* out, const rule_parts* parts, int32_t* macro_flag);
// The texts between the quotes of the line, joined by commas.
int quoted_texts_mcatobj_line(std::string* out, const std::string& line);
// The name with every "__MV_COLON__" written as a colon.
std::string decode_colon_name(const std::string& name);
// The rule file line with every macro name (_vmac:"@NAME") replaced by the
// rule index that `names` gives it. 0 after raising code 0 "Unknown macro
// name: %s." (the line is then cut right after the "@").
int resolve_macro_names(std::string* out, const std::string& line, const hash_string* names);
