// query_spelling: the result of one query correction; query_correction: the
// lattice in which the rule speller collects candidates per token and token
// range and then selects non-overlapping spans with their alternatives;
// query_speller_holder: the caller's work holder.
//
// Offsets are byte offsets in the query; a correction's span runs from its
// first to its last byte (inclusive).
//
// Thread safety: all three are per-caller state; one thread uses one set at
// a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct query_correction;
struct speller_check_context;
struct speller_call_context;

struct query_spelling {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t nb_corrections = 0;
  std::vector<int32_t> token_ranges;        // pairs
  std::vector<int32_t> char_spans;          // pairs: first and last byte
  std::vector<int32_t> nb_suggestions;      // per correction
  std::vector<int32_t> first_suggestion;    // index into suggestion_offsets
  std::vector<int32_t> suggestion_offsets;  // per suggestion
  std::string suggestion_text;              // NUL-terminated suggestions
  // Per correction and suggestion.
  std::vector<std::vector<int32_t>> scores, weights, marks;
  std::vector<std::vector<float>> distances;
  std::string query;
  query_correction* correction = nullptr;
  int32_t converted = 0;
  std::string converted_query;
  std::vector<int32_t> start_positions, end_positions;
  int32_t query_encoding = 0, speller_encoding = 0;
};

struct query_correction {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::string query;
  uint32_t nb_tokens = 0;
  std::vector<int32_t> token_offsets;  // pairs: first and last byte
  uint32_t nb_spans = 0;
  std::vector<int32_t> span_order;
  std::vector<int32_t> span_tokens;   // pairs, inclusive
  std::vector<int32_t> span_offsets;  // pairs
  std::vector<int32_t> nb_alternatives;
  std::vector<std::vector<int32_t>> alternative_priority, alternative_weight, alternative_value;
  std::vector<std::vector<float>> alternative_distance;
  std::vector<std::vector<std::string>> alternative_text;
  std::unordered_set<std::string> seen_alternatives;
  std::string covered;  // one 0/1 byte per token
  std::vector<int32_t> token_span, token_span_start, token_span_end;
  uint32_t nb_unmatched = 0;
  std::vector<std::string> unmatched_words;
  std::vector<int32_t> unmatched_offsets, unmatched_tokens;  // pairs
  uint32_t nb_candidates = 0;
  uint32_t nb_word_candidates = 0;
  std::vector<int32_t> candidate_tokens;  // pairs
  std::vector<std::vector<std::string>> candidate_words;
  std::vector<int32_t> candidate_priority, candidate_weight, candidate_value, candidate_nb_tokens;
  std::vector<float> candidate_distance;
  std::string candidate_flag;
  // Candidate word -> comma-separated token positions.
  std::unordered_map<std::string, std::string> word_positions;
};

struct query_speller_holder {
  int32_t refcount = 0;
  int32_t owner = 0;
  speller_check_context* check_context = nullptr;
  speller_call_context* call_context = nullptr;
};

// ---- query_spelling ----
query_spelling* new_query_spelling();
void free_query_spelling(query_spelling* s, int32_t owner);
void clear_query_spelling(query_spelling* s);
uint32_t nb_corrections_query_spelling(const query_spelling* s);
uint32_t count_tokens_query_spelling(const query_spelling* s, uint32_t i);
// REQUIRES: i < nb_corrections.
int32_t start_query_spelling(uint32_t i, const query_spelling* s);
int32_t end_query_spelling(uint32_t i, const query_spelling* s);
int32_t first_token_query_spelling(uint32_t i, const query_spelling* s);
int32_t last_token_query_spelling(uint32_t i, const query_spelling* s);
int32_t score_query_spelling(uint32_t i, uint32_t j, const query_spelling* s);
int32_t weight_query_spelling(uint32_t i, uint32_t j, const query_spelling* s);
int32_t mark_query_spelling(uint32_t i, uint32_t j, const query_spelling* s);
float distance_query_spelling(uint32_t i, uint32_t j, const query_spelling* s);
// 1 and the original bytes of correction i; 0 when i is out of range.
int token_query_spelling(std::string* text, uint32_t i, const query_spelling* s);
// 1 and suggestion j of correction i with the original's case restored; 0
// when out of range.
int suggestion_query_spelling(std::string* text, uint32_t i, uint32_t j, const query_spelling* s);
// Appends query (the text the corrections were made over) with every
// correction that has a suggestion replaced by its first one, case
// restored; returns the number replaced.
uint32_t best_text_query_spelling(std::string* text, const char* query, const query_spelling* s);
uint32_t nb_unmatched_query_spelling(const query_spelling* s);
// Word i of the unmatched words (null when out of range) and its numbers
// through the outputs that are given.
const char* unmatched_query_spelling(int32_t* first, int32_t* last, int32_t* token,
                                     int32_t* next_token, uint32_t i, const query_spelling* s);
void print_query_spelling(FILE* stream, const query_spelling* s);
// Case restoration of a suggestion against the original text starting at
// `original` (the correction's first byte).
void restore_case_query_spelling(std::string* out, const char* original);
void drop_unchanged_query_spelling(query_spelling* s);
void map_back_query_spelling(query_spelling* s);
// 100 - round(100 x distance) (the product moved by 0.00001 away from zero);
// 0 when the rounded product is above 99.
int32_t priority_of_cost_rspeller(float distance);
void set_speller_scores_query_spelling(query_spelling* s);
uint32_t fill_from_correction_query_spelling(query_spelling* s);
// Appends a correction (the corrections' builders use it).
void add_correction_query_spelling(query_spelling* s, int32_t first_token, int32_t last_token,
                                   int32_t first_byte, int32_t last_byte,
                                   const std::vector<std::string>& suggestions,
                                   const std::vector<float>& costs);

// ---- query_correction ----
query_correction* new_query_correction();
void free_query_correction(query_correction* c, int32_t owner);
void clear_query_correction(query_correction* c);
void add_word_candidate_query_correction(query_correction* c, int32_t token, const char* word,
                                         int32_t priority, int32_t weight, int32_t value,
                                         float distance, int flag);
// Priority is stored multiplied by 100.
void add_phrase_candidate_query_correction(query_correction* c, int32_t first, int32_t last,
                                           const std::vector<std::string>& words, int32_t priority,
                                           int32_t weight, int32_t value, float distance);
void note_word_position_query_correction(query_correction* c, const char* word, int32_t position);
int has_word_position_query_correction(const char* word, int32_t position,
                                       const query_correction* c);
void add_unmatched_word_query_correction(query_correction* c, const char* word, int32_t first,
                                         int32_t last, int32_t token, int32_t next_token);
void add_alternative_query_correction(query_correction* c, int32_t first, int32_t last,
                                      const std::vector<std::string>& words, int32_t priority,
                                      int32_t weight, int32_t value, float distance);
void select_candidates_query_correction(query_correction* c, int flag);
void order_spans_query_correction(query_correction* c);
uint32_t nb_spans_query_correction(const query_correction* c);
int span_tokens_query_correction(int32_t* first, int32_t* last, uint32_t place,
                                 const query_correction* c);
int span_offsets_query_correction(int32_t* first, int32_t* last, uint32_t place,
                                  const query_correction* c);
uint32_t nb_alternatives_query_correction(uint32_t place, const query_correction* c);
const char* alternative_query_correction(uint32_t place, uint32_t j, const query_correction* c);
// The priority (times 100), weight, value and distance of that alternative.
// REQUIRES: place below nb_spans_query_correction, j below its
// nb_alternatives_query_correction.
int32_t alternative_priority_query_correction(uint32_t place, uint32_t j,
                                              const query_correction* c);
int32_t alternative_weight_query_correction(uint32_t place, uint32_t j, const query_correction* c);
int32_t alternative_value_query_correction(uint32_t place, uint32_t j, const query_correction* c);
float alternative_distance_query_correction(uint32_t place, uint32_t j, const query_correction* c);

// ---- query_speller_holder ----
query_speller_holder* new_query_speller_holder();
void free_query_speller_holder(query_speller_holder* h, int32_t owner);
