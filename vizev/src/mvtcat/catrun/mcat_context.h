// Rule-matching contexts and records: the per-caller options of rule
// matching (`mcatrules_context`), the option bundle of category-object
// callers (`mcatobj_options`), the result of categorizing one text
// (`mcat_result`) and the per-rule term list that the categorizer fills and
// the evaluator reads (`rule_term_list`).
//
// All records carry the engine object header (count, owner) and are
// released owner-first. Containers grow on demand.
//
// Thread safety: each record serves one categorization at a time.
#ifndef MVTCAT_CATRUN_MCAT_CONTEXT_H
#define MVTCAT_CATRUN_MCAT_CONTEXT_H

#include <cstdint>
#include <cstdio>

#include "mvstd/ref_count.h"

struct concepts_context;
struct d_float;
struct d_float2;
struct d_int;
struct d_int2;
struct d_string;
struct d_strings;
struct hash_long;
struct hash_string;
struct mcat_term_hits;
struct mcatobj;
struct mcatrules;

struct mcatrules_context {
  int32_t refcount;
  int32_t owner;
  int32_t scoring_method;  // 0 none; 1 to 4
  int32_t uniform_matcher_option;
  uint32_t selected_count;  // 0: every rule takes part
  d_int* selected_rules;
  hash_long* selected_index;        // rule number to position
  d_string* selected_by_expansion;  // one flag byte per position
  int32_t record_positions;
  int32_t record_match_details;
  int32_t collect_multiword_matches;
  float min_scale;  // 0: unscaled
  float minoc_scale;
  float maxoc_scale;
  int32_t paragraph_markers_active;
  hash_string* paragraph_markers;
  int32_t reserved_flag;
  int32_t threshold_set;
  float threshold;
  int32_t decode_entities;
  int32_t xml_text_variant;
  int32_t markers_initialized;
  concepts_context* attached_concepts_context;  // counted while attached
  hash_string* field_weight_index;              // field name to weight number
  d_float* field_weights;
  uint32_t field_weight_count;
  int32_t method_set;
  int32_t report_all_hits;  // 1 by default
  int32_t collect_matched_terms;
};

// Defaults; null when memory ran out.
mcatrules_context* new_mcatrules_context();
// The attached concepts context is not touched.
void free_mcatrules_context(mcatrules_context* ctx, int32_t owner);
using mcatrules_context_own = owner_ptr<mcatrules_context, free_mcatrules_context>;
void set_scoring_method_mcatrules_context(mcatrules_context* ctx, int32_t method);
void set_uniform_matcher_option_mcatrules_context(mcatrules_context* ctx, int32_t v);
void set_report_all_hits_mcatrules_context(mcatrules_context* ctx, int32_t v);
void clear_selection_mcatrules_context(mcatrules_context* ctx);
// Selects `rule` (flag 1: added by expansion); a selected rule keeps its
// first flag. 1.
int select_rule_mcatrules_context(mcatrules_context* ctx, uint32_t rule, int32_t flag);
int is_selected_mcatrules_context(uint32_t rule, const mcatrules_context* ctx);
int selected_by_expansion_mcatrules_context(uint32_t rule, const mcatrules_context* ctx);
// Closes the selection under the rule set's macro references.
void expand_selection_mcatrules_context(mcatrules_context* ctx, const mcatrules* rules);
void set_record_positions_mcatrules_context(mcatrules_context* ctx, int32_t v);
void set_positions_and_details_mcatrules_context(mcatrules_context* ctx, int32_t v);
void set_collect_multiword_matches_mcatrules_context(mcatrules_context* ctx, int32_t v);
// Levels 0 to 4 give the factors 0 (none), 0.5, 2.0, 0.25 and 2.5; any
// other level changes nothing.
void set_count_scaling_mcatrules_context(mcatrules_context* ctx, int32_t level);
void set_paragraph_markers_active_mcatrules_context(mcatrules_context* ctx, int32_t v);
int add_paragraph_marker_mcatrules_context(mcatrules_context* ctx, const char* name);
int is_paragraph_marker_mcatrules_context(const mcatrules_context* ctx, const char* name);
int clear_paragraph_markers_mcatrules_context(mcatrules_context* ctx);
// Marks the markers initialized and, when the rule set has a paragraph
// tokenizer, adds a marker for every path of its pattern automaton (an
// automaton tokenizer whose token automaton should be an AT_L13; another
// kind of automaton raises code 0 "FSO in paragraph FPAT must be of type
// AT_L13\n" and its paths are still taken): the path read backwards
// without '<', '>' and '/', a blank starting the marker afresh. Markers
// become active when a path was found.
void set_paragraph_markers_to_ignore_tag_mcatrules_context(mcatrules_context* ctx,
                                                           const mcatrules* rules);
void set_threshold_mcatrules_context(mcatrules_context* ctx, float threshold);
void attach_concepts_context_mcatrules_context(mcatrules_context* ctx, concepts_context* cc);
void detach_concepts_context_mcatrules_context(mcatrules_context* ctx);
concepts_context* get_concepts_context_mcatrules_context(const mcatrules_context* ctx);
void set_xml_text_variant_mcatrules_context(mcatrules_context* ctx, int32_t v);
void set_collect_matched_terms_mcatrules_context(mcatrules_context* ctx, int32_t v);
// Maps `name` to the next weight number (a name given again reaches its
// newest weight). 1, or 0 when the index refused it.
int add_field_weight_mcatrules_context(mcatrules_context* ctx, const char* name, float weight);

struct mcatobj_options {
  int32_t refcount;
  int32_t owner;
  mcatrules_context* rules_context;
  d_strings* selected_names;
  int32_t passing_only;  // keep only categories that pass their threshold
  float default_threshold;
};

mcatobj_options* new_mcatobj_options();
void free_mcatobj_options(mcatobj_options* options, int32_t owner);
using mcatobj_options_own = owner_ptr<mcatobj_options, free_mcatobj_options>;
void set_scoring_method_mcatobj_options(mcatobj_options* options, int32_t method);
void clear_selection_mcatobj_options(mcatobj_options* options);
void set_positions_and_details_mcatobj_options(mcatobj_options* options, int32_t v);
void set_collect_multiword_matches_mcatobj_options(mcatobj_options* options, int32_t v);
void set_count_scaling_mcatobj_options(mcatobj_options* options, int32_t level);
void set_reserved_flag_mcatobj_options(mcatobj_options* options, int32_t v);
void set_threshold_mcatobj_options(mcatobj_options* options, float threshold);
void set_decode_entities_mcatobj_options(mcatobj_options* options, int32_t v);
void set_xml_text_variant_mcatobj_options(mcatobj_options* options, int32_t v);
int add_field_weight_mcatobj_options(mcatobj_options* options, const char* name, float weight);
int add_paragraph_marker_mcatobj_options(mcatobj_options* options, const char* name);
mcatrules_context* get_rules_context_mcatobj_options(const mcatobj_options* options);
d_int* get_selected_rules_mcatobj_options(const mcatobj_options* options);
void set_passing_only_mcatobj_options(mcatobj_options* options, int32_t v);
int32_t get_passing_only_mcatobj_options(const mcatobj_options* options);
void set_default_threshold_mcatobj_options(mcatobj_options* options, float threshold);
// Reads "name:weight" lines (numbers in the "C" locale). 0 when the file
// cannot be read or a line has no value; the weights added before stay.
int load_field_weights_mcatobj_options(mcatobj_options* options, const char* path);
// Selects the category of that name (1, or 0 when unknown), then renames
// every selected position after the object's category names.
int select_by_name_mcatobj_options(mcatobj_options* options, const char* name,
                                   const mcatobj* category_object);
// Copies the scoring and recording switches and the two category options.
void copy_mcatobj_options(mcatobj_options* to, const mcatobj_options* from);

// What categorizing one text yields. A candidate is a rule in the order the
// categorizer kept it; its rank is its place after ranking.
struct mcat_result {
  int32_t refcount;
  int32_t owner;
  uint32_t result_count;
  d_int* result_rules;     // rule number by rank
  d_float* result_scores;  // score by rank
  uint32_t span_count;
  d_int* hit_spans;        // (first, last character) pairs
  d_int* hit_token_spans;  // (first, last token) pairs
  d_int* match_counts;     // per candidate (per rank after ranking)
  d_int2* match_spans;
  d_int2* match_token_spans;
  d_int* ranked_match_counts;
  d_int2* ranked_match_spans;
  hash_long* span_scratch;
  uint32_t multiword_count;
  d_string* multiword_text;  // joined with commas
  d_int* ranked_rule_values;
  d_int* rule_values;
  d_int2* ranked_match_values;
  d_int2* match_values;
  d_int2* ranked_match_infos;
  d_int2* match_infos;  // offsets in info_texts; 100000000 = none
  d_string* info_texts;
  uint32_t info_length;
  uint32_t band_count;  // 3
  d_int* band_limits;
  d_float2* band_sums;
  d_int* matched_term_counts;  // per rule number
  d_int2* matched_terms;       // per rule number: term ordinals
};

mcat_result* new_mcat_result();
void free_mcat_result(mcat_result* r, int32_t owner);
using mcat_result_own = owner_ptr<mcat_result, free_mcat_result>;
void reset_mcat_result(mcat_result* r);
// 100000000 when i is not below result_count.
uint32_t get_rule_mcat_result(const mcat_result* r, uint32_t i);
uint32_t get_count_mcat_result(const mcat_result* r);
void print_mcat_result(FILE* stream, const mcat_result* r);
// The span accessors do not check their indexes against the counts.
void get_hit_span_mcat_result(int32_t* first, int32_t* last, uint32_t k, const mcat_result* r);
void get_hit_token_span_mcat_result(int32_t* first, int32_t* last, uint32_t k,
                                    const mcat_result* r);
uint32_t get_match_count_mcat_result(const mcat_result* r, uint32_t i);
void get_match_span_mcat_result(int32_t* first, int32_t* last, uint32_t i, uint32_t j,
                                const mcat_result* r);
void get_match_token_span_mcat_result(int32_t* first, int32_t* last, uint32_t i, uint32_t j,
                                      const mcat_result* r);
uint32_t get_rule_value_mcat_result(const mcat_result* r, uint32_t i);
uint32_t get_match_value_mcat_result(const mcat_result* r, uint32_t i, uint32_t j);
int has_match_info_mcat_result(const mcat_result* r, uint32_t i, uint32_t j);
int get_match_info_mcat_result(d_string* text, const mcat_result* r, uint32_t i, uint32_t j);
uint32_t get_matched_term_count_mcat_result(const mcat_result* r, uint32_t i);
uint32_t get_matched_term_mcat_result(const mcat_result* r, uint32_t i, uint32_t j);
uint32_t get_multiword_count_mcat_result(const mcat_result* r);
const char* get_multiword_text_mcat_result(const mcat_result* r);
// Records the reportable hits of a matched rule (in groups when
// group_count > 0) as spans and, with count_matches, as per-match lists.
void record_matches_mcat_result(mcat_result* r, uint32_t hit_count, const int32_t* hits,
                                int32_t count_matches, uint32_t rule, uint32_t candidate,
                                const mcat_term_hits* term_hits, const mcatrules* rules,
                                const mcatrules_context* ctx, uint32_t group_count,
                                const int32_t* group_sizes, const int32_t* grouped_hits);
void record_match_mcat_result(mcat_result* r, const mcat_term_hits* term_hits,
                              const mcatrules* rules, const int32_t* hit, int32_t count_matches,
                              uint32_t candidate, uint32_t d);
// Sorts the hit spans and drops repeats; the token spans keep their order.
uint32_t sort_spans_mcat_result(mcat_result* r);

// The hits of the rule being evaluated, merged by term.
struct rule_term_list {
  int32_t refcount;
  int32_t owner;
  uint32_t entry_count;
  d_int* entry_terms;
  d_int* entry_occurrences;
  d_int* entry_weight_numbers;
  d_int* entry_stored;
  uint32_t stored_words;
  d_int* entry_offsets;
  d_int* stored_hits;  // nine words per record
};

rule_term_list* new_rule_term_list();
void free_rule_term_list(rule_term_list* list, int32_t owner);
using rule_term_list_own = owner_ptr<rule_term_list, free_rule_term_list>;
void reset_rule_term_list(rule_term_list* list);
// Merges the hit into the last entry when it has the same term, else opens
// an entry; with `store` the record is kept. 1, or 0 when memory ran out.
int add_hit_rule_term_list(rule_term_list* list, uint32_t term, const int32_t* hit, int32_t store);

#endif  // MVTCAT_CATRUN_MCAT_CONTEXT_H
