// concepts: a compiled concept set. The named concepts extraction looks
// for, each with its place in a concept hierarchy and its level, and what
// finds them: the compiled pattern data (tx_data), up to two category
// objects (restricted concepts, relations), default extraction options
// (concepts_context) and ten optional per-concept metadata lists. A tagger
// concept set holds only an hntagger whose concept rules define the
// concepts.
//
// File form (type 3254093, versions 1 to 7, chosen by the compatibility
// date): doc/formats/concepts.md. Objects that embed a set (entity rules,
// fact data, category matchers) use read_concepts and write_concepts; from
// version 5 a set written twice to one stream is stored once (file cookies).
//
// The set owns every member. A built set and one read from version 3 or
// later has count 1; new_concepts and the reader of versions 1 and 2 leave
// it at 0. Either way the owner's first free_concepts frees it.
//
// Thread safety: built or read once, then only read (the replacement
// operations below are set-up, before extraction starts); the count is
// atomic.
#ifndef MVTCAT_CONCEPTS_CONCEPTS_H
#define MVTCAT_CONCEPTS_CONCEPTS_H

#include <cstdint>
#include <cstdio>

struct chmap;
struct classifier;
struct concepts_context;
struct d_int;
struct d_string;
struct fpat;
struct hash_string;
struct hntagger;
struct htagger;
struct mcatobj;
struct static_d_int2;
struct static_d_strings;
struct static_hash_string;
struct tokenizer_o;
struct tokenizer_set;
struct tx_data;
struct tx_work_context;
struct wtagger;

inline constexpr uint32_t CONCEPTS_TYPE = 3254093;
inline constexpr uint32_t CONCEPTS_METADATA_COUNT = 10;

// Metadata fields, in stored order.
enum concepts_metadata : uint32_t {
  CONCEPTS_DESCRIPTION = 0,
  CONCEPTS_UNIQUE_CONCEPT_ID = 1,
  CONCEPTS_COMMENTS = 2,
  CONCEPTS_RELATED_LINKS = 3,
  CONCEPTS_AUTHOR = 4,
  CONCEPTS_CREATION_DATE = 5,
  CONCEPTS_MODIFICATION_DATE = 6,
  CONCEPTS_RULE_STATUS = 7,
  CONCEPTS_QUERY = 8,
  CONCEPTS_THESAURUS = 9,
};

struct concepts {
  int32_t refcount;
  int32_t owner;
  hntagger* hntagger_;  // tagger concept sets only
  uint32_t nb_concepts;
  d_string* names;                 // full names by id, each ended by a zero byte
  d_int* short_name_offsets;       // per id, into names; 100000000: no name
  d_int* full_name_offsets;        // per id; absent before version 6
  static_hash_string* name_index;  // short and full name -> id; from version 6
  static_d_int2* children;         // per id: child ids, or 100000000; from version 6
  hash_string* relation_index;     // relation short name -> offset in relation_args
  d_string* relation_args;
  uint32_t max_level;
  hash_string* levels;  // short name -> level
  tx_data* tx_data_;
  mcatobj* restricted_rules;
  mcatobj* relation_rules;
  concepts_context* context;
  static_d_strings* metadata[CONCEPTS_METADATA_COUNT];  // per id, each optional
};

// ---- construction and release ----

// An empty pattern concept set (count 0). Null after the memory handler
// returned.
concepts* new_concepts();
// An empty set holding the tagger (one count taken on it).
concepts* new_tagger_concepts(hntagger* tagger);
// Nothing when owner differs; drops one count at 2 or more; otherwise frees
// the members and the record. Null is ignored.
void free_concepts(concepts* set, int32_t owner);

// ---- files and streams ----

// Opens path, requires the second header word 3254093 and reads the set.
// Null after raising code 0 "%s: cannot open file\n", "%s: unknown file
// type (%u)\n" or what read_concepts raised.
concepts* load_concepts(const char* path);
// Reads one set object. Null after raising code 0 "Incorrect file type
// (%u)\n", "Unknown version (%u)\n", "Bad concept set: %s\n" when a member
// cannot be read or a count, offset or id does not fit the set, or
// (the relation rules' concept matchers get this set, uncounted).
// A cookie reference gives the recorded set with one more count.
concepts* read_concepts(FILE* stream);
// Forgets the set in the reader's record of sets read from file cookies
// (free_concepts calls it).
void forget_read_concepts(const concepts* set);
// Writes the version the compatibility date selects (0 or from 20090616:
// 7; 20080813: 6; 20080129: 5; 20050308: 4; 20031201: 3; 20030609: 2;
// earlier: 1). 1, or 0 when a write failed or a member cannot be written.
int write_concepts(FILE* stream, const concepts* set);
// The header (1, 3254093), then the set.
int write_concepts_file(FILE* stream, const concepts* set);
// Writes the file to a temporary name beside path and renames it; 1, or 0
// (an existing file is left as it was).
int save_concepts(const char* path, const concepts* set);

// ---- category objects ----

// The relation rules' concept matchers refer back to the set that holds
// them (their concept set is left out when stored). These references hold
// no count, or the set would keep itself alive. Each concept matcher of
// the relation rules' field matchers and rule set that holds no set (when
// `with_empty`) or this set is given to fn; returns their number.
uint32_t foreach_relation_back_reference_concepts(concepts* set, int with_empty,
                                                  void (*fn)(concepts** slot, concepts* set));

// ---- names ----

uint32_t get_nb_concepts(const concepts* set);
// The short (full) name of id into out; 0 when the id has no name. An id at
// or above nb_concepts raises "Concept ID is out of bounds\n" and gives 0.
int get_str_concepts(d_string* out, uint32_t id, const concepts* set);
int get_full_str_concepts(d_string* out, uint32_t id, const concepts* set);
// The short name of id, or null (no name, id out of range, no names).
const char* short_name_concepts(uint32_t id, const concepts* set);
const char* full_name_concepts(uint32_t id, const concepts* set);
// The id of a short or full name (name_index), or 100000000.
uint32_t find_concepts(const char* name, const concepts* set);
// "NB_CONCEPTS=%d\n", then "CONCEPT=%s:1\n" for relation concepts and
// "CONCEPT=%s:0\n" for the others, by id. Empty for a null set.
void write_concept_list_concepts(d_string* out, const concepts* set, tx_work_context* work);
// Stores value as the output switch of the named concept and of every
// concept below it (descendants first). Raises "activate_subtree_concepts
// not supported for concepts binaries earlier than version 6." without a
// name index; an unknown name does nothing.
void activate_subtree_concepts(const concepts* set, concepts_context* context, const char* name,
                               int32_t value);
// The text of one metadata field of id, or null.
const char* get_metadata_concepts(const concepts* set, uint32_t field, uint32_t id);

// ---- pattern data and tagger ----

tx_data* get_tx_data_concepts(const concepts* set);
wtagger* get_wtagger_concepts(const concepts* set);
htagger* get_htagger_concepts(const concepts* set);
hntagger* get_hntagger_concepts(const concepts* set);
tokenizer_set* get_tokenizer_set_concepts(const concepts* set);
// tx_data's tokenizer, else its hntagger's.
tokenizer_o* get_tokenizer_concepts(const concepts* set);
classifier* get_classifier_concepts(const concepts* set);
classifier* get_iclassifier_concepts(const concepts* set);
fpat* get_fpat_concepts(const concepts* set);
fpat* get_ifpat_concepts(const concepts* set);
mcatobj* get_mcatobj_concepts(const concepts* set);
// Replaces tx_data's character map (the old one released, the new one
// counted). REQUIRES: the set has tx_data.
void set_character_map_concepts(concepts* set, chmap* map);
// tx_data's tokenizer, else the tagger's; 0 for a set with neither or a
// null tokenizer with a tagger.
int set_tokenizer_concepts(concepts* set, tokenizer_o* tokenizer);
// Replaces tx_data's htagger; 1. REQUIRES: the set has tx_data.
int set_htagger_concepts(concepts* set, htagger* tagger);
// Tagger sets: adds the entries of the text file to the tagger's automaton
// tokenizer; 0 otherwise.
int load_token_file_concepts(concepts* set, const char* path);

#endif  // MVTCAT_CONCEPTS_CONCEPTS_H
