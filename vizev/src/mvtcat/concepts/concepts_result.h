// concepts_result: what one extraction found in one text: the matches of
// the pattern matcher (a match list, mcat_work), the reported order built
// from them by the context's match type, the results nested in others,
// optional scores with their kept flags, the outputs of conditions and,
// when the string mapping rewrote the text, the spans mapped back to the
// input. Made once per user and refilled by every extraction.
//
// Entries 0 .. direct_count - 1 are the match list's matches; entry
// direct_count + k is relation hit k: one ranked rule of the concept set's
// relation rules (a category object) that held on the text, with the
// recorded matches of its terms as arguments. Output
// positions 0 .. count - 1 map to entries through `order`. Offsets are byte
// offsets of the matched text, ends inclusive; 100000000 marks a missing
// value.
//
// Thread safety: one result serves one extraction and its readers at a
// time.
#ifndef MVTCAT_CONCEPTS_CONCEPTS_RESULT_H
#define MVTCAT_CONCEPTS_CONCEPTS_RESULT_H

#include <cstdint>

struct concepts;
struct concepts_context;
struct d_float;
struct d_int;
struct d_int2;
struct d_string;
struct d_strings;
struct hash_string;
struct mcat_work;
struct sentence;
struct tagger_state;
struct tx_work_context;

struct concepts_result {
  int32_t refcount;
  int32_t owner;
  mcat_work* match_state;
  uint32_t count;
  uint32_t direct_count;
  d_int* order;  // output position -> entry
  int32_t ordered_by_relevancy;
  hash_string* score_keys;  // key -> number of results with it
  uint32_t relation_count;
  // Per relation hit: its concept id, argument count, covered length (the
  // bytes of its arguments), argument numbers (a row per hit), first and
  // last token and first and last byte (100000000: none).
  d_int* relation_concepts;
  d_int* relation_arg_counts;
  d_int* relation_lengths;
  d_int2* relation_args;
  d_int* relation_token_spans;
  d_int* relation_char_spans;
  // Per argument, numbered across the hits of the text: first and last
  // token and byte, concept id, info offset in arg_info_text (100000000:
  // none).
  uint32_t arg_count;
  d_int* arg_token_spans;
  d_int* arg_char_spans;
  d_int* arg_concepts;
  d_int* arg_info_offsets;
  uint32_t arg_info_size;
  d_string* arg_info_text;  // argument infos, each ended by a zero byte
  int32_t offsets_mapped;
  d_int* mapped_spans;  // per output position: first, last byte of the input
  uint32_t nested_count;
  d_int* nested_entries;
  d_int* mapped_nested_spans;
  d_int* nested_parents;  // per nested result: output position it overlaps
  d_float* scores;        // per entry
  d_int* kept;            // per entry
  uint32_t condition_count;
  d_int* condition_index;  // per entry: index into condition_infos, or 100000000
  d_strings* condition_infos;
  // Tagger concept sets: the tagging of the last text, whose spans are the
  // results ("NP"); one reference held. Null for pattern sets.
  tagger_state* tagger_state_ref;
};

// A new result (count 0); for a tagger concept set with a tagger state of
// its tagger. Null after the memory handler returned.
concepts_result* new_concepts_result(const concepts* set);
// Owner first; drops one count at 2 or more; otherwise frees everything.
void free_concepts_result(concepts_result* result, int32_t owner);

// ---- building and scoring (called by extraction) ----

// Builds order, count, direct_count and the nested results from the match
// list by the context's match type and output switches.
void order_concepts_result(concepts_result* result, const concepts* set,
                           const concepts_context* ctx, tx_work_context* work);
// The older order builder: the same records, a match keyed by its length
// and a relation hit by its covered length, sorted by kind (argument
// count; 1 for a match) descending, then for kinds above 1 key descending,
// then first byte, last byte, priority descending, entry. Match type 0
// reports every record so; 1 lets each leading relation hit hide the later
// records whose last byte lies in its span and reports the rest by first
// byte, last byte, priority descending, entry; 2 reports from each run of
// records starting before the end of the run's choice the shortest one
// (the higher priority on a tie). No nested results.
void order_spans_concepts_result(concepts_result* result, const concepts* set,
                                 const concepts_context* ctx, tx_work_context* work);
// Frequency scores: each result's key (its info, else its text, followed by
// its name) counted; with relevancy mode 1 the score is the key's count and
// the kept flag compares it with the name's threshold.
void score_by_frequency_concepts_result(concepts_result* result, const concepts* set,
                                        const concepts_context* ctx, tx_work_context* work);
// Spread scores over the text's d tokens: each key (info, else text) scored
// by its occurrences in three bands of d / 3 tokens (from token 11 on), the
// narrowest window of four fifths of them (halved when it lies after the
// first band and spans under a tenth of the text), the category
// relevance tables, and a raise for a first occurrence before token 10;
// the kept flag needs a score above the name's threshold.
void score_by_spread_concepts_result(concepts_result* result, const concepts* set,
                                     const concepts_context* ctx, tx_work_context* work);

// ---- relation arguments of grammar matches ----

// 1 when output position i is a match whose concept is a relation of the
// set (it has an argument list), else 0.
int is_relation_concepts_result(uint32_t i, const concepts* set, tx_work_context* work,
                                const concepts_result* result);
// The arguments of a relation match read from its analysis: its name into
// name; for every argument group of the analysis ("(*Arg" ... "*Arg)",
// Arg one of the relation's argument names, not inside another argument)
// its name and its words joined by single blanks (groups inside it
// included) appended, each ended by a zero byte, to arg_names and
// arg_values. The number of arguments; 0 (outputs empty) for an entry that
// is not a relation match or has no analysis.
uint32_t get_relation_args_concepts_result(d_string* name, d_string* arg_names,
                                           d_string* arg_values, uint32_t i, const concepts* set,
                                           tx_work_context* work, const concepts_result* result);

// ---- accessors of output position i (callers keep i below count) ----

uint32_t get_nb_matches_concepts_result(const concepts_result* result);
int get_match_name_concepts_result(d_string* out, uint32_t i, const concepts* set,
                                   const concepts_result* result);
int get_full_name_concepts_result(d_string* out, uint32_t i, const concepts* set,
                                  const concepts_result* result);
int get_match_info_concepts_result(d_string* out, uint32_t i, const concepts_result* result);
int get_match_text_concepts_result(d_string* out, uint32_t i, const concepts_result* result);
// 1 unless either value is 100000000 (the mapped case always 1).
int get_match_offsets_concepts_result(uint32_t* start, uint32_t* end, uint32_t i,
                                      const concepts_result* result);
int get_match_token_span_concepts_result(uint32_t* start, uint32_t* end, uint32_t i,
                                         const concepts_result* result);
// 0 when i is not below count.
float get_match_score_concepts_result(uint32_t i, const concepts_result* result);
// 1 when i is not below count.
int is_kept_concepts_result(uint32_t i, const concepts_result* result);
uint32_t get_key_count_concepts_result(const char* key, const concepts_result* result);
// With a tagger state: the tags and the analyses (lemmas) of the tokens of
// phrase i, each joined by single blanks, and 1; 0 (both empty) beyond the
// phrases. Otherwise string pair i of the match list (the lemma and tag the
// matcher recorded for a token): 1, or 0 with both left as they are when i
// is not below the pair count.
int get_match_tag_info_concepts_result(d_string* tag, d_string* info, uint32_t i,
                                       const concepts_result* result);
// The match list's sentence record (its tokens), or null before a run
// that made one.
sentence* get_sentence_concepts_result(const concepts_result* result);
// The tagger run state of a result made for a tagger concept set, or null.
tagger_state* get_tagger_state_ref_concepts_result(const concepts_result* result);

// ---- relation hits: the arguments k of output position i ----
// A match entry has none: 0, empty outputs. Callers keep k below
// get_nb_args_concepts_result.

int is_relation_entry_concepts_result(uint32_t i, const concepts_result* result);
uint32_t get_nb_args_concepts_result(uint32_t i, const concepts_result* result);
// 1 when both values are valid (neither is 100000000).
int get_arg_token_span_concepts_result(uint32_t* start, uint32_t* end, uint32_t i, uint32_t k,
                                       const concepts_result* result);
int get_arg_offsets_concepts_result(uint32_t* start, uint32_t* end, uint32_t i, uint32_t k,
                                    const concepts_result* result);
// The bytes of the argument's span in the matched text; 0 (empty) when the
// span is invalid or empty.
int get_arg_text_concepts_result(d_string* out, uint32_t i, uint32_t k,
                                 const concepts_result* result);
// The short name of the argument's concept; 0 (empty) without one.
int get_arg_name_concepts_result(d_string* out, uint32_t i, uint32_t k, const concepts* set,
                                 const concepts_result* result);
// The argument's info, empty when it has none; 1.
int get_arg_info_concepts_result(d_string* out, uint32_t i, uint32_t k,
                                 const concepts_result* result);
// Forgets the relation hits and their arguments (extraction calls it before
// the relation rules run).
void clear_relations_concepts_result(concepts_result* result);
// Appends relation hit g = relation_count for the concept, with no
// arguments and no spans yet; then add_relation_arg_concepts_result for
// each recorded match of the rule that has a value, in order: the argument
// gets the next number, and the hit's spans and covered length grow over
// it. 0 when an array could not grow (the hit or argument is not counted).
int add_relation_concepts_result(concepts_result* result, uint32_t concept_id);
int add_relation_arg_concepts_result(concepts_result* result, uint32_t concept_id,
                                     int32_t first_token, int32_t last_token, int32_t first_byte,
                                     int32_t last_byte, const char* info);

// ---- nested results n (below nested_count) ----

uint32_t get_nb_nested_concepts_result(const concepts_result* result);
int get_nested_name_concepts_result(d_string* out, uint32_t n, const concepts* set,
                                    const concepts_result* result);
int get_nested_offsets_concepts_result(uint32_t* start, uint32_t* end, uint32_t n,
                                       const concepts_result* result);
int get_nested_text_concepts_result(d_string* out, uint32_t n, const concepts_result* result);
// Output position of the result it overlaps; 100000000 beyond nested_count.
uint32_t get_nested_parent_concepts_result(const concepts_result* result, uint32_t n);

// ---- metadata of the concept of output position i (or null) ----

const char* get_description_concepts_result(uint32_t i, const concepts* set,
                                            const concepts_result* result);
const char* get_unique_concept_id_concepts_result(uint32_t i, const concepts* set,
                                                  const concepts_result* result);
const char* get_comments_concepts_result(uint32_t i, const concepts* set,
                                         const concepts_result* result);
const char* get_related_links_concepts_result(uint32_t i, const concepts* set,
                                              const concepts_result* result);
const char* get_author_concepts_result(uint32_t i, const concepts* set,
                                       const concepts_result* result);
const char* get_creation_date_concepts_result(uint32_t i, const concepts* set,
                                              const concepts_result* result);
const char* get_modification_date_concepts_result(uint32_t i, const concepts* set,
                                                  const concepts_result* result);
const char* get_rule_status_concepts_result(uint32_t i, const concepts* set,
                                            const concepts_result* result);
const char* get_query_concepts_result(uint32_t i, const concepts* set,
                                      const concepts_result* result);
const char* get_thesaurus_concepts_result(uint32_t i, const concepts* set,
                                          const concepts_result* result);

#endif  // MVTCAT_CONCEPTS_CONCEPTS_RESULT_H
