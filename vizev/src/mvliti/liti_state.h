// liti_state: the results of applying entity rules to a text, the concepts
// (entities) and facts found, read by the caller one by one in reading
// order.
//
// Positions: words count the words of the text items; bytes are offsets
// into the UTF-8 text given to liti_apply, start and end byte both
// inclusive; end words are exclusive. A per-chunk state is merged into the
// caller's state with its positions shifted to the whole text.
//
// References: owner first, then count. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct d_string;
struct liti;
struct ti;

struct liti_state {
  int32_t owner = 0;
  int32_t refcount = 0;
  // Facts.
  uint32_t fact_count = 0;
  std::vector<uint32_t> fact_order, fact_label, fact_arg_count;
  std::vector<uint32_t> fact_start_word, fact_end_word, fact_start_byte, fact_end_byte;
  std::vector<std::string> fact_text, fact_context;
  // Arguments, per fact.
  std::vector<std::vector<uint32_t>> arg_start_word, arg_end_word, arg_start_byte, arg_end_byte,
      arg_label;
  std::vector<std::vector<std::string>> arg_text;
  // Concepts.
  uint32_t concept_count = 0;
  std::vector<uint32_t> concept_order, concept_label;
  std::vector<uint32_t> concept_start_word, concept_end_word, concept_start_byte, concept_end_byte;
  std::vector<std::string> concept_text, concept_info;
  std::vector<uint32_t> root_index;  // MV_NONE for none
  std::vector<std::string> roots;
  uint32_t root_count = 0;
  std::vector<uint32_t> canonical_index;  // MV_NONE for none
  std::vector<std::string> canonicals;
  uint32_t canonical_count = 0;
  int32_t word_offset = 0;
  // The names of labels outside the rule alphabet (concept names that a
  // concept set gives, found or added in the items' own part of their
  // alphabet, which each chunk drops): per concept, fact and argument, empty
  // for a label of the rule alphabet.
  std::vector<std::string> concept_name, fact_name;
  std::vector<std::vector<std::string>> arg_name;
};

liti_state* liti_state_new();
// Counts and word offset 0, root and canonical texts emptied; 1.
int liti_state_reset(liti_state* s);
void liti_state_free(liti_state* s, int32_t owner);

// ---- readers (i is a reading position) ----
uint32_t liti_result_count(const liti_state* s);
// The name of the concept's label in the rule alphabet (the names a rule
// file declares, which the document front reports); 0 when i is out of
// range or the label lies outside the rule alphabet (a concept that only a
// concept set names).
int liti_result_concept(d_string* out, uint32_t i, const liti_state* s, const liti* rules);
// Every result's name: the rule alphabet's, else the name the result
// selection took from the items' alphabet (a concept set's concept outside
// the rule alphabet). 0 when i is out of range or the label has no name.
int liti_result_name(d_string* out, uint32_t i, const liti_state* s, const liti* rules);
int liti_result_text(d_string* out, uint32_t i, const liti_state* s, const liti* rules);
int liti_result_positions(uint32_t* start_byte, uint32_t* end_byte, uint32_t* start_word,
                          uint32_t* end_word, uint32_t i, const liti_state* s);
int liti_result_info(d_string* out, uint32_t i, const liti_state* s);
int liti_result_root(d_string* out, uint32_t i, const liti_state* s);
int liti_result_canonical(d_string* out, uint32_t i, const liti_state* s);
uint32_t liti_fact_count(const liti_state* s);
// By the rule alphabet, as liti_result_concept; liti_fact_label_name names
// every fact, as liti_result_name.
int liti_fact_name(d_string* out, uint32_t i, const liti_state* s, const liti* rules);
int liti_fact_label_name(d_string* out, uint32_t i, const liti_state* s, const liti* rules);
int liti_fact_positions(uint32_t* start_byte, uint32_t* end_byte, uint32_t* start_word,
                        uint32_t* end_word, uint32_t i, const liti_state* s);
int liti_fact_text(d_string* out, uint32_t i, const liti_state* s);
int liti_fact_context(d_string* out, uint32_t i, const liti_state* s);
// MV_NONE when i is out of range.
uint32_t liti_fact_arg_count(uint32_t i, const liti_state* s);
// The argument's name in the rule alphabet (empty outside it) and its text.
int liti_fact_arg(d_string* name_out, d_string* text_out, uint32_t i, uint32_t j,
                  const liti_state* s, const liti* rules);
// Every argument's name, as liti_result_name; 0 when i or j is out of range
// or the label has no name.
int liti_fact_arg_name(d_string* out, uint32_t i, uint32_t j, const liti_state* s,
                       const liti* rules);
// The first and last byte of argument j of fact order[i]; 0 when i or j is
// out of range.
int liti_fact_arg_positions(uint32_t* start_byte, uint32_t* end_byte, uint32_t i, uint32_t j,
                            const liti_state* s);

// ---- adders (positions from the words of the text items) ----
uint32_t liti_state_add_fact(liti_state* s, uint32_t label, uint32_t start_word, uint32_t end_word,
                             uint32_t context_words, uint32_t context_chars, const ti* items);
int liti_state_add_fact_arg(liti_state* s, uint32_t fact, uint32_t label, uint32_t start_word,
                            uint32_t end_word, const ti* items);
uint32_t liti_state_add_concept(liti_state* s, uint32_t label, uint32_t start_word,
                                uint32_t end_word, uint32_t info_id, const ti* items);
uint32_t liti_state_add_concept_canonical(liti_state* s, uint32_t label, uint32_t start_word,
                                          uint32_t end_word, uint32_t info_id, const ti* items,
                                          const char* canonical);
uint32_t liti_state_add_concept_root(liti_state* s, uint32_t label, uint32_t start_word,
                                     uint32_t end_word, uint32_t info_id, const ti* items,
                                     const char* root, const char* canonical);
// ---- adders of ready positions and texts ----
uint32_t liti_state_put_fact(liti_state* s, uint32_t label, uint32_t start_word, uint32_t end_word,
                             uint32_t start_byte, uint32_t end_byte, const char* text,
                             const char* context);
int liti_state_put_fact_arg(liti_state* s, uint32_t fact, uint32_t label, uint32_t start_word,
                            uint32_t end_word, uint32_t start_byte, uint32_t end_byte,
                            const char* text);
uint32_t liti_state_put_concept(liti_state* s, uint32_t label, uint32_t start_word,
                                uint32_t end_word, uint32_t start_byte, uint32_t end_byte,
                                const char* text, const char* info, const char* root,
                                const char* canonical);

// Appends the chunk's results with words shifted by the state's word offset
// and bytes by byte_offset, then adds the chunk's word count to the offset.
int liti_state_merge(liti_state* s, const char* chunk_text, uint32_t byte_offset,
                     const liti_state* chunk);
// Reading order by start byte, then end byte (concepts, or facts when there
// are no concepts).
int liti_state_sort(liti_state* s);
