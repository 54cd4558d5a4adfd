// The tag dictionary of the rule-based tagger: the tag alphabet, the
// analyses (tag, lemma rule) of every known word or word ending, the ids of
// the special tags given to unknown words, an optional internal-to-external
// tag map.
//
// In suffix mode the keys are stored reversed and a lookup finds the longest
// known ending of a word, which lets the tagger guess the tags of unseen
// words from their endings.
//
// File body: 928383892, version 1..4, tag alphabet, highest input and output
// tag, [1 and the output map | 100000000], [suffix mode (v2+)], special tags
// (9 in v4, else 4), word automaton, entries, slots, string pool, [entry
// flags (v2+, suffix mode)], [case flag (v3+)].
//
// Thread safety: a loaded or built dictionary is read-only; the name caches
// are filled when it is read or built, so lookups write nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct alph_o;
struct FSOBJECT;
struct case_semantic_ext;
struct hash_string;
struct hntagger;
struct d_string;

inline constexpr uint32_t HNTAGGER_DIC_TYPE = 928383892u;
inline constexpr uint32_t HNTAGGER_FORCE_WEIGHT = 50000u;

// Indexes of the special tags.
enum hntagger_special : uint32_t {
  HN_INC = 0,
  HN_PROPER_NOUN,
  HN_SEP,
  HN_DIGIT,
  HN_FILE,
  HN_URL,
  HN_DATE,
  HN_TIME,
  HN_NEWLINE,
  HN_SPECIAL_COUNT
};

struct hntagger_dic {
  int32_t refcount = 0;
  int32_t owner = 0;
  alph_o* tags = nullptr;
  uint32_t special[HN_SPECIAL_COUNT];
  uint32_t max_in_tag = 0;
  uint32_t max_out_tag = 0;
  std::vector<uint32_t> out_map;  // empty, or max_in_tag + 1 values
  uint32_t suffix_mode = 0;
  std::vector<uint8_t> entry_flags;  // suffix mode only; empty otherwise
  FSOBJECT* words = nullptr;         // kind 486949: key -> entry + 1
  std::vector<uint32_t> entry_starts;
  std::vector<uint32_t> slot_tags, slot_cuts, slot_endings;
  std::string pool;  // endings, each ended by a 0 byte
  // Lower-casing of words before lookup when set (one reference held);
  // else the byte table.
  case_semantic_ext* case_ext = nullptr;
  // Read-only caches, filled by finish_hntagger_dic.
  std::vector<std::string> names;  // alphabet id -> text
  std::unordered_map<std::string, uint32_t> ids;
  // Alphabet id -> 1 for a determiner tag of the European tag sets ("DET",
  // "DETms", "PREPDETfs", "POSD", the Polish "PA"); empty when the alphabet
  // has none (English, whose determiners are "Det" and "PossDet").
  std::vector<uint8_t> determiners;
};

hntagger_dic* new_hntagger_dic();
// Owner-first: returns when the owner differs; a count above 1 is
// decremented; else everything is released.
void free_hntagger_dic(hntagger_dic* d, int32_t owner);
// Null after raising "Incorrect object type (%u)\n", "Unknown version
// (%u)\n" or "Invalid tag dictionary.\n" (code 0).
hntagger_dic* read_hntagger_dic(FILE* stream);
// The version the compatibility date selects. 1 when every write succeeded.
int write_hntagger_dic(FILE* stream, const hntagger_dic* d);
uint32_t hntagger_dic_write_version();
// Fills the name caches from the alphabet (after building or reading).
int finish_hntagger_dic(hntagger_dic* d);

// Id of text in the tag alphabet, MV_NONE when absent.
uint32_t tag_id_hntagger_dic(const hntagger_dic* d, const std::string& text);
// True when id is a determiner tag (hntagger_dic::determiners).
bool is_determiner_hntagger_dic(const hntagger_dic* d, uint32_t id);
// Alphabet text of an id ("" when out of range).
const std::string& tag_name_hntagger_dic(const hntagger_dic* d, uint32_t id);

// Writes the tags of the analyses of a word into tags (ended by 100000001);
// entry receives the entry number or 100000000. Returns the number of tags.
// w: the word as written; initial: sentence-initial; lower: the word
// lower-cased; first_lower: with its first letter lower-cased.
uint32_t lookup_hntagger_dic(std::vector<uint32_t>& tags, uint32_t* entry, const char* w,
                             int initial, const char* lower, const char* first_lower,
                             int no_proper_noun, const hntagger_dic* d);
// The lemma of word for the analysis of entry with tag: 1 and the lemma, or
// 0 and the word.
int lemma_hntagger_dic(std::string& out, const char* word, uint32_t entry, uint32_t tag,
                       const hntagger_dic* d);

// Suffix-guessing switch of the lookup (process-wide, 0 unless set).
// The tagger's trace switch (set_trace_hntagger).
int get_trace_hntagger();
void set_suffix_mode_hntagger(int mode);
int get_suffix_mode_hntagger();

struct hntagger_build_config {
  const char* dic = nullptr;          // "dic": key,analyses lines
  int suffix_dic = 0;                 // "suffix_dic" present
  const char* tag_mapping = nullptr;  // "tag_mapping": internal external lines
  int alternative_names = 0;          // ":NNP"/":CD" instead of ":PN"/":digit"
};
// A dictionary from text files; null after raising the error.
hntagger_dic* build_hntagger_build(const hntagger_build_config& config);
// Adds one output mapping; 0 after raising "Unknown input tag name in tag
// mapping: %s.\n".
int add_tagmap_hntagger_dic(hntagger_dic* d, const char* internal, const char* external);
// The output tag names without their colon, each with the value 1 (a new
// table of 251 buckets; the caller releases it). Null when no memory.
hash_string* tag_name_set_hntagger_dic(const hntagger* t);
// With an output map "INTERNAL:%s EXTERNAL:%s\n" per input tag, else one
// tag name per line.
void print_tagmap_hntagger_dic(FILE* stream, const hntagger* t);
