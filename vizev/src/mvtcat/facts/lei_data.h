// lei_data: everything a fact-extraction run reads, built once from a
// configuration (or loaded) and then shared read-only between runs: the
// tokenizers, the morphological dictionary, the label alphabet, the concept
// sets, the tagger, the semantic database, the compiled lei rules, the
// semantic fact rules and the named-human data. Every member is optional
// and owned (one count).
//
// File form: type 39832789, version 2 (1 and 2 read); each member is its
// tag and its object, or the word 100000000. doc/formats/lei_data.md.
//
// This build holds single data: several data matched side by side over a
// combined alphabet (data sets) are not built, read or written here.
//
// Thread safety: read-only once built or loaded; the alphabet a run adds
// labels to is a private copy from the run's dictionary context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct FSOBJECT;
struct SSEM_DB;
struct alph_o;
struct concepts;
struct fsrules;
struct hntagger;
struct light_concepts;
struct mdic;
struct nh_data;
struct tokenizer_o;

inline constexpr uint32_t LEI_DATA_TYPE = 39832789;
// v1: tokenizers, dictionary, tagger, alphabet, rules, concepts, SSEM_DB,
//     fact rules, named-human data.
// v2: adds the light concepts.
inline constexpr uint32_t LEI_DATA_VERSION = 2;
inline constexpr uint32_t LEI_DATA_MIN_VERSION = 1;

struct lei_data {
  int32_t refcount = 0;
  int32_t owner = 0;
  tokenizer_o* tokenizer = nullptr;
  tokenizer_o* sentence_tokenizer = nullptr;
  mdic* dictionary = nullptr;
  alph_o* alphabet = nullptr;
  concepts* concept_set = nullptr;
  light_concepts* light = nullptr;
  hntagger* tagger = nullptr;
  SSEM_DB* ssem_db = nullptr;
  // Compiled lei rules (lei_rules.h): per rule its first element and
  // element count; per element entry (each rule's elements, then one
  // terminator entry whose input is 100000001) its input and output labels,
  // operator code and weight; the trie of the rules' input sequences.
  uint32_t nb_rules = 0;
  std::vector<uint32_t> rule_first;
  std::vector<uint32_t> rule_count;
  std::vector<uint32_t> elt_input;
  std::vector<uint32_t> elt_output;
  std::vector<uint32_t> elt_operator;
  std::vector<uint32_t> elt_weight;
  FSOBJECT* rule_fso = nullptr;
  fsrules* semantic_rules = nullptr;
  nh_data* nh = nullptr;
  // Set on a shell whose members are borrowed: releasing it frees none.
  int borrowed = 0;
};

// An empty record. Release with free_lei_data(data, 0).
lei_data* new_lei_data();
// Owner first, then count; releases every member (none for a shell).
void free_lei_data(lei_data* data, int32_t owner);
void set_owner_lei_data(lei_data* data, int32_t owner);

// Builds from a key to file-name table: GRAM, TOKENIZER,
// SENTENCE_TOKENIZER, MDIC, CONCEPTS, HNTAGGER, SSEMDB, FSRULES,
// DERIVED_FIRSTNAMES, NH_HISTORY_RULES. A GRAM file that cannot be opened
// raises code 0 "Unable to open %s."; FSRULES without SSEMDB raises "A
// semantic SSEM_DB needs to be specified when FSRULES is used";
// NH_HISTORY_RULES without SSEMDB raises "Unable to build NH_HISTORY_RULES
// before SSEM_DB is loaded". Other files that do not load leave their
// member absent. Caller owns the result (never null unless memory ran out).
lei_data* build_lei_data(const std::map<std::string, std::string>& configuration);
// The same from "KEY=value" lines (blank lines and lines beginning with
// '#' skipped).
lei_data* build_lei_data_from_lines(const std::vector<std::string>& lines);

// Null after raising code 0 "Incorrect file type", "Unknown version" or
// "Bad lei_data file" (truncated, or rule tables that do not agree), or a
// member reader's message.
lei_data* read_lei_data(FILE* stream);
// Writes version 2. 1, or 0 when a write failed.
int write_lei_data(FILE* stream, const lei_data* data);
// The prefix (1, 39832789), then the object. 1, or 0 after raising code 0
// "I can't open %s in write mode." / "I can't write %s.".
int save_lei_data(const char* path, const lei_data* data);
// Null when the file cannot be opened or its second word differs.
lei_data* load_lei_data(const char* path);

// Look-ups through the members (null when none).
alph_o* get_alphabet_lei_data(const lei_data* data);
tokenizer_o* get_tokenizer_lei_data(const lei_data* data);
tokenizer_o* get_sentence_tokenizer_lei_data(const lei_data* data);
hntagger* get_tagger_lei_data(const lei_data* data);
int has_tagger_lei_data(const lei_data* data);
SSEM_DB* get_ssem_db_lei_data(const lei_data* data, uint32_t member);
// Stores the tokenizer (one count) and hands it to the concept set.
void set_tokenizer_lei_data(lei_data* data, tokenizer_o* tokenizer);

// Gives data the concept set of source (one count), the semantic database
// parsed from the declaration ("name(C1,C2)") and the fact rules of the
// two-band rule automaton compiled for the declared predicate. Returns 1,
// or 0 (data unchanged) when the declaration does not parse or the
// automaton has not two bands.
int set_semantic_rules_lei(lei_data* data, const char* declaration, FSOBJECT* rule_automaton,
                           const lei_data* source);
// Instantiates the two-band template with the assignment, case variants on
// (fact_templates.h), and sets the resulting rules as
// set_semantic_rules_lei does. Returns its result.
int build_semantic_rules_from_template_lei(lei_data* data, FSOBJECT* templ, const char* assignment,
                                           const char* declaration, const lei_data* source);
