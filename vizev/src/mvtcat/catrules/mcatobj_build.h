// Category object build: a category definition file compiled into an
// mcatobj. Definition lines become one rule per category (with macro names
// resolved to rule indices), the rule file goes through the rule-set build,
// and weights, metadata, thesaurus, queries and the weighted categorizer
// complete the object.
//
// The copy of the definition file and the rule files live in a private work
// directory (mode 0700) removed when the build returns; numbers in the
// weights file are read in the "C" locale.
//
// Thread-safety: builds are independent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct concept_name_registry;
struct case_mapping;
struct d_strings;
struct hash_string;
struct language_pkg;
struct language_pkg_context;
struct mcatobj;
struct uni_punc_mapping;

// What the definition lines of a file give: the rule file (one "R%d:%s"
// line per category), the resolved rule file when macro names occur, and
// per rule index the category's number, name, threshold flag and kept
// texts.
struct mcatobj_definitions {
  std::vector<std::string> rule_lines;
  bool macro_pass = false;
  std::vector<std::string> resolved_lines;  // only with macro_pass
  std::vector<int32_t> numbers;
  std::vector<std::string> names;
  std::vector<uint32_t> name_offsets;
  std::string name_buffer;  // names, each NUL-ended
  std::vector<uint32_t> threshold_flags;
  std::vector<uint32_t> threshold_rules;
  std::vector<std::string> kept_texts;
  std::vector<std::string> kept_terms;
  hash_string* name_hash = nullptr;  // name to rule index (the later one)
  mcatobj_definitions();
  ~mcatobj_definitions();
  mcatobj_definitions(const mcatobj_definitions&) = delete;
  mcatobj_definitions& operator=(const mcatobj_definitions&) = delete;
};

// Reads the definition file and assembles its categories. With a language
// package and its context the lines are rewritten first. 1, or 0 after
// raising code 0 "%s: cannot open file\n".
int compile_definitions_mcatobj(mcatobj_definitions* out, const char* path,
                                const case_mapping* cases, const uni_punc_mapping* punctuation,
                                concept_name_registry* labels, int keep_rule_texts,
                                const language_pkg* package, language_pkg_context* context);

// The build, arguments in the documented order (see the .cpp for their
// use). Returns a new object (reference count 1) or null.
mcatobj* build_mcatobj(const char* base, const char* cjk_tokenizer_path, const char* tokenizer_path,
                       const char* case_semantic_path, const char* concepts_file,
                       const char* paragraph_fpat_file, const char* paragraph_separators,
                       const char* default_field, const char* field_names, int32_t field_option,
                       int32_t scoring_mode, int32_t fpat_only, const char* language_pkg_path,
                       const char* language_pkg_context_path, const char* thesaurus_path,
                       const char* query_path, int32_t keep_rule_texts,
                       const char* case_mapping_path, concept_name_registry* label_registry,
                       void* concept_set, const char* truncation_mark, int32_t concept_tx_flag,
                       const char* punctuation_mapping_path, const d_strings* metadata_paths,
                       const d_strings* metadata_names, int32_t metadata_count,
                       const char* wcat_weight_path);

// The paragraph separators of a comma-separated list: "\a", "\b", "\f",
// "\n", "\r" and "\t" stand for the control characters 7, 8, 12, 10, 13
// and 9; a backslash before any other character stays, with that character
// (so "\," is a backslash and a comma within a separator); empty pieces
// are dropped.
std::vector<std::string> split_paragraph_separators_mcatobj(const char* list);

// Reads a weights file ("%s.wt") into the object for the categories of
// `names`; sets has_weights 0 when the file cannot be opened. 1, or 0 when
// memory ran out.
int read_weights_mcatobj(mcatobj* object, const char* path, const hash_string* names);
