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
// A data set matches several data side by side over one combined
// alphabet: a lei_data whose only member is its member list. The combined
// alphabet is a composite whose first alphabet is member 0's label
// alphabet and whose second holds the labels the set adds (those of the
// other members' fact rules, compiled over the combined alphabet with
// get_rule_alphabets_lei_data); member k's facts carry data index k.
// Set file form: type 2323943, version 1, the combined alphabet, the number
// of members N, members 1 to N-1 (member 0 is given to the reader).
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
inline constexpr uint32_t LEI_DATA_SET_TYPE = 2323943;
inline constexpr uint32_t LEI_DATA_SET_VERSION = 1;

struct lei_data;
struct tokenizer_set;
struct u_tokenizer_o;

// The members of a data set. Owner first, then count.
struct lei_data_list {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  std::vector<lei_data*> members;  // one count each; member 0 first
  alph_o* alphabet = nullptr;      // the combined alphabet (one count)
};

struct lei_data {
  int32_t refcount = 0;
  int32_t owner = 0;
  lei_data_list* list = nullptr;  // a data set's members; then every other member is absent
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
// A configuration record: the key to file-name table a build reads.
struct lei_configuration {
  std::map<std::string, std::string> table;
};
// The record of "KEY=value" lines (blank lines, lines beginning with '#'
// and lines without '=' skipped; a later line of a key replaces an
// earlier one).
lei_configuration lei_configuration_of_lines(const std::vector<std::string>& lines);
// The record's key to file-name table.
const std::map<std::string, std::string>& get_table_lei_configuration(
    const lei_configuration& configuration);
// The same from "KEY=value" lines (through lei_configuration_of_lines).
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

// A new data set holding data as member 0 (a count of its own on it; data
// that had no count first gets one for the caller's hold), with the
// combined alphabet made from its label alphabet. Null when data is null,
// is a set or has no label alphabet, or memory ran out. Release with
// free_lei_data(set, 0).
lei_data* new_lei_data_set(lei_data* data);
// Owner first, then count; releases every member (owner 0), then the
// combined alphabet. Null is allowed.
void free_lei_data_list(lei_data_list* list, int32_t owner);
// Reads a set whose member 0 is `first` (counted as new_lei_data_set does): the
// combined alphabet gets first's label alphabet as its first alphabet.
// Null after raising code 0 "Incorrect file type" or "Unknown version", "Bad
// lei_data set file" (truncated, no member, a combined alphabet that is not
// a composite made for first's label alphabet, or a member alphabet left
// incomplete), or a member reader's message.
lei_data* read_lei_data_set(lei_data* first, FILE* stream);
// Writes the set form. 1; 0 when a write failed or data is not a set
// (nothing is written then).
int write_lei_data_set(FILE* stream, const lei_data* set);
// The words 1 and 2323943, then the set form, through a temporary file. 1,
// or 0 after raising code 0 "I can't open %s in write mode." / "I can't
// write %s." (no file is left).
int save_lei_data_set(const char* path, const lei_data* set);
// Null when the file cannot be opened or its second word is not 2323943;
// else read_lei_data_set.
lei_data* load_lei_data_set(lei_data* first, const char* path);
// Member 0 of a set, else the data itself.
const lei_data* base_lei_data(const lei_data* data);
// The number of members (1 for single data, 0 for null).
uint32_t nb_members_lei_data(const lei_data* data);
// Member k of a set (k below the count), else the data itself for k = 0;
// null otherwise.
const lei_data* member_lei_data(const lei_data* data, uint32_t k);

// Look-ups through the members (null when none). For a set the alphabet is
// the combined alphabet and the tokenizer member 0's; the semantic
// database is member i's.
alph_o* get_alphabet_lei_data(const lei_data* data);
tokenizer_o* get_tokenizer_lei_data(const lei_data* data);
tokenizer_o* get_sentence_tokenizer_lei_data(const lei_data* data);
hntagger* get_tagger_lei_data(const lei_data* data);
// A tagger is found, or the concept set's pattern data has light-tokenizer
// settings.
int has_tagger_lei_data(const lei_data* data);
SSEM_DB* get_ssem_db_lei_data(const lei_data* data, uint32_t member);
// The light-tokenizer settings of the concept set's pattern data (a
// tokenizer set) and their word segmenter.
const tokenizer_set* get_token_list_settings_lei_data(const lei_data* data);
u_tokenizer_o* get_segmenter_lei_data(const lei_data* data);
// The alphabets to compile fact rules with: for a set the combined
// alphabet for bands 0 and 1 and bands 2 and 3 of member 0's fact rules;
// else the four bands of the fact rules. 1, or 0 (out untouched) when there
// are no fact rules to take them from.
int get_rule_alphabets_lei_data(alph_o* out[4], const lei_data* data);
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
