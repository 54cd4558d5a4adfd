// The parser table and the term records of a TERMSIFT run.
//
// The run drives the text front through the slots of a parser_table (a
// record of callbacks and resource paths, zero-filled by the procedure) and
// receives from each parse callback a list of term_records: every term of a
// document with its role (part of speech or entity type), its text, its
// parent form (lemma) and its position. Texts are separate host-pool blocks
// of length + 1 bytes, NUL-terminated; the list's free slot releases each
// present text and then the record.
//
// Thread-safety: one step at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// A text with its byte length.
struct text_pair {
  char* text;
  int32_t length;
  int32_t pad;
};
static_assert(sizeof(text_pair) == 16);

// Indexes of term_record::pairs.
enum term_pair : int {
  kPairRole = 0,
  kPairTerm = 1,
  kPairParent = 2,
  kPairRoleUtf8 = 3,  // the UTF-8 originals, once the texts are converted
  kPairTermUtf8 = 4,
  kPairParentUtf8 = 5,
};

struct term_record {
  text_pair pairs[6];  // 0: role, term, parent; then their UTF-8 copies
  int32_t token_type;  // 96: 1 Alpha, 2 Num, 4 Punct, 8 Entity, 16 Abbr, 32 Mixed
  int32_t offset;      // 100: byte offset of the term in the parsed text
  int32_t sentence;    // 104: sentence number (ADDSENTENCE), else 0
  int32_t pad;
  term_record* next;  // 112
};
static_assert(sizeof(term_record) == 120);
static_assert(offsetof(term_record, token_type) == 96);
static_assert(offsetof(term_record, next) == 112);

struct engine_option_record;
struct parser_table;

// Parse callback: (UTF-8 text, length, language, encoding, option flags) ->
// head of a term list, or null. A list whose first record has a negative
// term length is an error report whose role text is the message.
using parse_fn = term_record* (*)(const char* text, int32_t length, const char* language,
                                  const char* encoding, uint32_t flags);
// Entity and noun-group callbacks take the parser table in place of flags.
using list_parse_fn = term_record* (*)(const char* text, int32_t length, const char* language,
                                       const char* encoding, parser_table* table);
using free_terms_fn = uint32_t (*)(term_record* list);
using terminate_fn = uint32_t (*)(int32_t failure);
using finalise_fn = uint32_t (*)(parser_table* table);

// The slots of a parser table, in order (35 pointer-sized slots).
struct parser_table {
  void* plugin;                        // 1
  void* initialise;                    // 2
  parse_fn parse_stem_tag;             // 3
  parse_fn parse_stem;                 // 4
  parse_fn parse_tag;                  // 5
  parse_fn parse_plain;                // 6
  list_parse_fn cjk_noun_groups;       // 7
  list_parse_fn entities;              // 8
  list_parse_fn entities_list;         // 9
  list_parse_fn cjk_noun_groups_list;  // 10
  void* role_map;                      // 11
  free_terms_fn free_terms;            // 12
  void* free_noun_groups;              // 13
  void* secondary_parse;               // 14
  void* secondary_setup;               // 15
  void* secondary_finalise;            // 16
  void* reserved17;                    // 17
  finalise_fn entity_finalise;         // 18
  terminate_fn terminate;              // 19
  void* reserved20;                    // 20
  void* tagger;                        // 21
  void* tokenizer_set;                 // 22
  char* stkzo_path;                    // 23
  char* tagger_path;                   // 24
  void* reserved25;                    // 25
  char* multiterm_path;                // 26
  char* dictionary_path;               // 27
  char* concept_path;                  // 28
  char* liti_path;                     // 29
  char* tokenizer_path;                // 30
  char* index_config_path;             // 31
  char* casemapping_path;              // 32
  void* liti_list;                     // 33
  engine_option_record* options;       // 34
  void* run_record;                    // 35
};
static_assert(sizeof(parser_table) == 35 * 8);
static_assert(offsetof(parser_table, free_terms) == 11 * 8);
static_assert(offsetof(parser_table, terminate) == 18 * 8);
static_assert(offsetof(parser_table, options) == 33 * 8);
