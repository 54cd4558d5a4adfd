// concept_config: a parsed concept configuration (the text of "CONCEPT=",
// "RELATION=" and resource lines that a concept set is built from), the
// level of each concept from the references of its grammar or matcher to
// the concepts defined before it, the intermediate pattern configuration
// "%s.config" written from it, and its text dump.
//
// References: the level table and the relation index are counted hash
// tables; a concept set that takes one over takes a count, and
// free_concept_config releases the configuration's own.
//
// Thread safety: a configuration belongs to one build.
#ifndef MVTCAT_CPSET_CONCEPT_CONFIG_H
#define MVTCAT_CPSET_CONCEPT_CONFIG_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct hash_string;

struct concept_config {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::string tagger, lex_syntax;
  bool has_case_semantic = false;
  std::string case_semantic;
  bool has_case_mapping = false;
  std::string case_mapping;
  std::vector<std::string> semantic_dictionaries, user_semantic_dictionaries;
  bool has_precompiled = false;
  std::string precompiled_data, precompiled_list;
  uint32_t nb_concepts = 0;
  std::vector<std::string> names;  // full names, in configuration order
  hash_string* relation_index = nullptr;
  std::string relation_args;   // each argument list ended by a zero byte
  std::vector<int32_t> types;  // 0 when the type word was unknown
  std::vector<std::string> files, roots;
  hash_string* levels = nullptr;  // short name -> level
  uint32_t max_level = 0;
  bool has_character_map = false;
  std::string character_map;
  bool has_utf8_tokenizer = false;
  std::string utf8_tokenizer;
  bool has_tokenizer = false;
  std::string tokenizer;
  bool has_restricted = false;
  std::string restricted;
  bool has_relations = false;
  std::string relations;
  bool has_stkzo = false;
  std::string sentence_tokenizer;
  bool do_stemming = false;
  bool has_paragraph = false;
  std::string paragraph;
  bool individual_anchors = false;
  int32_t full_fpat = 0;
};

concept_config* new_concept_config();
// Owner-first release: frees the configuration and releases its tables.
void free_concept_config(concept_config* c, int32_t owner);

// Parses the configuration file. Null after raising code 0 "%s: cannot
// open configuration file\n", a syntax message ("Syntax error in concept
// definition: %s...\n", "Syntax error in relation definition: %s...\n", the
// latter also with "Only classifier concepts can be case insensitive.\n"),
// or a level message of the concepts' files.
concept_config* parse_config_concepts(const char* path);
// The level of a grammar (one more than the highest level of the concepts
// it names with "!name" or "!{name}", 0 without) and its root (the word
// from "*" on of its "#ROOT" or "# ROOT" line) into root. 100000000 after
// raising code 0 "%s: cannot open file\n", "%s: grammar does not specify a
// root\n", "%s: illegal concept name \"%s\"\n" or "%s: undefined concept
// \"%s\"\n".
uint32_t get_level_of_this_concept(std::string* root, const char* grammar,
                                   const hash_string* levels);
// The level of a matcher automaton from the "!name" texts of its labels.
// 100000000 after raising code 0 "%s: cannot load FSO file\n" or "%s:
// undefined concept \"%s\"\n".
uint32_t get_level_of_this_fso_concept(void* unused, const char* automaton,
                                       const hash_string* levels);
// 1 when the file can be opened and its first line begins "__REGEX__".
int is_regex_file_concepts(const char* path);

// The type names of the pattern configuration, by code (1 to 7); null
// outside.
const char* type_name_concepts(int32_t code);
// Writes the intermediate pattern configuration of the configuration; with
// `simple` without the paragraph, anchors, FULL_FPAT and SENT_TOK lines.
// Every concept gets its PATTERN line (REGEX and IREGEX too) and its level
// by its short name. 1, or 0 when a write failed or a concept has no type
// (after raising code 0 "Unknown concept type.").
int write_pattern_config_concepts(FILE* out, const concept_config* c, int simple);

// Classifier patterns whose matchers the caller built beforehand: per
// extra its name, the pattern number it is written at and its type code (6
// ICLASSIFIER, any other CLASSIFIER).
struct concept_extras {
  uint32_t count = 0;
  const char* const* names = nullptr;
  const int32_t* patterns = nullptr;
  const int32_t* types = nullptr;
};

// write_pattern_config_concepts (not simple) with prebuilt classifiers when
// extras is given: the configuration's CLASSIFIER and ICLASSIFIER concepts
// are left out, and before each remaining concept every extra (in list
// order) whose pattern number is the next one is written as its PATTERN and
// NAME lines alone. Without extras, the plain form. The full names of the
// written patterns, in pattern order, go to written when it is given.
int write_pattern_config_with_extras_concepts(FILE* out, const concept_config* c,
                                              const concept_extras* extras,
                                              std::vector<std::string>* written);
// "INFO_CONCEPTS:\n" and the configuration's files and concepts.
void print_info_concepts_config(FILE* out, const concept_config* c);

#endif  // MVTCAT_CPSET_CONCEPT_CONFIG_H
