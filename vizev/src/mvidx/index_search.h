// Searching a term index: the search request with its term groups, the
// query readers (grouped terms, boolean text, plus-minus list, key terms),
// the process-wide query tokenizer, the boolean constraint tests, the
// phrase check against a document file, and ranked retrieval.
//
// A query's terms are ids of the index's alphabet (of the auxiliary index's
// alphabet when one is attached; it extends the index's own); MV_NONE means
// that a text is not a term. Ranked retrieval scores a document by the sum
// over the query's terms of count x (ln(N / df))^2, N the documents of the
// index (and of its partner) + 1, df the term's document frequency over
// both; the candidates are capped (maximum candidates) and the best
// (maximum results) kept, lower document numbers first at equal scores.
//
// Thread safety: a request, options and workspace serve one search at a
// time; several searches may run at once on one loaded index, each with its
// own workspace. init_query_tokenizer and init_stop_words are called before
// concurrent searches start; free_query_tokenizer only at the end of the
// process (a phrase-mode parse after it raises an error rather than use a
// freed tokenizer).
#ifndef MVIDX_INDEX_SEARCH_H
#define MVIDX_INDEX_SEARCH_H
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvidx/score_heap.h"
#include "mvstd/mem.h"

struct mv_index;
struct alph_o;
struct token;
struct request_parts;
struct group_stream;

// Frees every part request of the record, then the record.
void free_request_parts(request_parts* parts);
void free_group_stream(group_stream* stream);

// ---- search request ----

struct index_search {
  int32_t refcount = 1;
  int32_t owner = 0;
  // groups[0] is scored; groups 1..n are constraint groups (a document
  // satisfies the request when it carries a term of every one).
  uint32_t nb_groups = 0;  // n
  std::vector<std::vector<uint32_t>> groups;
  std::string allowed_types;  // type bytes; empty admits all
  std::string text;
  uint32_t text_set = 0;
  std::vector<uint32_t> fas;  // wanted document values
  // The parts of a ranked request (build_request_parts), with the request's
  // constraint groups and excluded categories.
  std::unique_ptr<request_parts, free_fn<free_request_parts>> parts;
  // Per constraint group and term, the reading state of the streaming
  // constraint test (advance_groups_to_doc), made at its first call.
  std::unique_ptr<group_stream, free_fn<free_group_stream>> stream;
  uint32_t all_terms = 0;
  uint32_t estimate_mode = 0;
};

index_search* new_index_search();
void set_index_search_text(index_search* request, const char* text);
// Empties groups, allowed types and text; group count, "fas" count and
// estimate mode 0.
void clear_index_search(index_search* request);
void delete_index_search(index_search* request);
void free_index_search(index_search* request);
using index_search_own = std::unique_ptr<index_search, free_fn<free_index_search>>;

// ---- constraint groups carried by a ranked request ----

struct term_groups {
  uint32_t nb_groups = 0;
  std::vector<std::vector<uint32_t>> values;  // groups 0 .. nb_groups - 1
};
void copy_term_groups(term_groups* target, const term_groups& source);

// The search requests of a ranked request's parts: part i has group 0 = its
// terms, group 1 = its required values when it has any (group count 1), and
// its allowed type bytes. `groups` is the ranked request's (not owned).
struct request_parts {
  std::vector<index_search_own> parts;
  const term_groups* groups = nullptr;
  std::vector<uint32_t> excluded;  // excluded categories
};
// The number of terms in group 0 of part i of the request (0 without it),
// and term k of that group (MV_NONE beyond it).
uint32_t part_term_count(const index_search* request, uint32_t i);
uint32_t part_term(const index_search* request, uint32_t i, uint32_t k);

// ---- options, workspace, results ----

struct index_search_options {
  int32_t refcount = 1;
  int32_t owner = 0;
  uint32_t max_candidates = 1000;
  uint32_t max_results = 200;
  uint32_t normalise = 0;
  uint32_t limit_terms = 0;
  uint32_t max_terms = 0;
  uint32_t freq_divisor = 0;
  uint32_t category_filter_on = 0;
  std::vector<uint8_t> category_filter;  // one row of bit fields
  uint32_t date_ordering = 0;
  uint32_t date_direction = 0;
  uint32_t date_from = 0;
  uint32_t date_to = 100000000;
  uint32_t context_width = 0;
  uint32_t contexts_per_doc = 0;
  uint32_t raw_scores = 0;
  uint32_t scaled_scores = 0;
  uint32_t exclusion_term = 0;
};
index_search_options* new_index_search_options();
void init_index_search_options(index_search_options* options);
void free_index_search_options(index_search_options* options, int32_t owner);
void release_index_search_options(index_search_options* options);
using index_search_options_own =
    std::unique_ptr<index_search_options, free_fn<release_index_search_options>>;

// Turns term limiting on (at most 15 terms when many, else 4; divisor 5)
// or off (maximum MV_NONE, divisor kept).
void set_term_limits(index_search_options* options, int many, int on);
// Sets the category filter from `count` fields and their runs of wanted
// bit numbers (each run ended by 100000001).
void set_category_filter(index_search_options* options, const mv_index* index, uint32_t count,
                         const uint32_t* fields, const uint32_t* values);

// Per query term, its frequency and weight and the final candidates (before
// the top-N cut) that contain it; per result its score.
struct relevance_trace {
  uint32_t nb_terms = 0;
  std::vector<uint32_t> term_ids;
  std::vector<std::string> tokens;
  std::vector<uint32_t> term_fts;
  std::vector<float> term_weights;
  std::vector<uint32_t> contributions;
  std::vector<std::vector<uint32_t>> contrib_docs;
  std::vector<std::vector<float>> contrib_rels;
  uint32_t nb_answer_docs = 0;
  std::vector<uint32_t> answer_docs;
  std::vector<float> answer_rels;
};
void clear_relevance_trace(relevance_trace* trace);
// "nbdoc=..", per answer "doc=%d rel=%f", "nbterms=..", per term
// "term=%d token=\"%s\" ft=%d wt=%f", then its contributions.
void dump_relevance_trace(std::string* out, const relevance_trace& trace);

// The result of a search.
struct index_search_state {
  uint32_t estimate = 0;
  uint32_t nb_results = 0;
  std::vector<uint32_t> docs;     // internal numbers (an aux document: + nb_docs)
  std::vector<uint32_t> ext_ids;  // external ids (the internal number when none)
  std::vector<float> scores;
  std::vector<uint32_t> matched;
  std::vector<std::string> names;
  std::vector<std::string> contexts;
  term_groups groups;
  relevance_trace trace;
};
void clear_index_search_state(index_search_state* state);

// Scored candidates in document order.
struct candidate_list {
  uint32_t capacity = 0;
  std::vector<uint32_t> docs;
  std::vector<double> scores;
  std::vector<uint8_t> term_match;  // capacity x 10 bytes, or rows of row_width
  uint32_t row_width = 10;
  std::vector<uint32_t> matched;
  std::vector<uint32_t> representative;
  uint32_t count = 0;
};
candidate_list* new_candidate_list(uint32_t capacity);
void free_candidate_list(candidate_list* list);
void zero_candidate_list(candidate_list* list);
void resize_candidate_list(candidate_list* list, uint32_t n);
void set_candidate(candidate_list* list, uint32_t i, uint32_t document, double score);
// The target resized to n entries with the source's first n entries (document,
// score, matched-term count, representative) and its whole term-match rows.
void copy_candidate_list(candidate_list* target, const candidate_list* source, uint32_t n);
// The first n scores times factor.
void scale_candidate_scores(candidate_list* list, uint32_t n, double factor);
// Merges two lists ordered by representative document into target: heads of
// one document group (the entry's document after the group collapse) or one
// representative become one entry (the first's group and representative,
// scores and matched-term counts added, no term-match row); otherwise the
// head with the smaller representative goes first. Returns the count.
uint32_t merge_candidate_lists(candidate_list* target, const candidate_list* first,
                               uint32_t first_count, const candidate_list* second,
                               uint32_t second_count);

// The plus-minus term list: texts end to end, each term's start offset
// (then the total length and a 0), ids, weights (1) and, after limiting,
// total document frequencies.
struct query_terms {
  std::string texts;
  std::vector<uint32_t> offsets;
  uint32_t nb_terms = 0;
  std::vector<uint32_t> ids;
  std::vector<uint32_t> weights;
  std::vector<uint32_t> fts;
};
void clear_query_terms(query_terms* terms);

// The workspace of one query at a time: heap, candidate lists, paired
// result states, term list, token records of the two tokenizers.
struct index_query {
  int32_t refcount = 1;
  int32_t owner = 0;
  score_heap_own heap;
  std::unique_ptr<candidate_list, free_fn<free_candidate_list>> lists[2];
  uint32_t taken[2] = {0, 0};
  index_search_state states[2];
  query_terms terms;
  // The lists of a dated search: the part list, the three tiers, the merge
  // of tiers 2 and 3 and the two lists of the running combination.
  candidate_list date_lists[7];
  std::vector<std::string> query_words;
  std::string doc_buffer;
  std::string context_buffer;
  token* index_token = nullptr;  // of the index_tokenizer it was made by
  const void* index_token_owner = nullptr;
  token* query_token = nullptr;
};
index_query* new_index_query();
void free_index_query(index_query* query, int32_t owner);
void release_index_query(index_query* query);
using index_query_own = std::unique_ptr<index_query, free_fn<release_index_query>>;
// The workspace's heap, (re)made with `capacity`.
score_heap* get_score_heap(index_query* query, uint32_t capacity);
// List 1 or 2 of the workspace (both grown to capacity), or null when it is
// taken already.
candidate_list* get_candidate_list(index_query* query, int which, uint32_t capacity);
void release_candidate_lists(index_query* query);

// ---- query tokenizer ----

// Makes the process-wide query tokenizer once (concurrent first callers
// make one).
void init_query_tokenizer();
// Releases it; a later phrase-mode parse finds no tokenizer and keeps no
// phrase terms.
void free_query_tokenizer();
// Releases a token record of the query tokenizer (nothing without one).
void free_query_token(token* t);

// ---- query readers ----

// "AND" (case-sensitive) separates groups; unknown tokens are dropped;
// groups of several terms are ordered by ascending total frequency.
void parse_index_search_groups(index_search* request, const char* text, mv_index* index,
                               const index_search_options* options);

// A ranked request: weighted parts within a date range under category
// constraints (searched by search_ranked_request, dated_search.h), and the
// query information a phrase-mode text query records.
struct ranked_request {
  uint32_t max_results = 0;  // wanted
  uint32_t date_from = 0;    // yyyymmdd; 0 = not given
  uint32_t date_to = 0;
  // 1 and 4: search in date tiers; 2 and 5: up to 15000 candidates.
  uint32_t mode = 0;
  // 1, 3 and 5: raw scores (in modes 0 and 1); 2: scaled scores.
  uint32_t sort_kind = 0;
  uint32_t match_mode = 0;  // 2 or more: every term of a part
  uint32_t estimate_mode = 0;
  // Per part: its terms, required values and allowed type bytes, each a
  // start and a count into `values`, and its weight.
  uint32_t nb_parts = 0;
  std::vector<uint32_t> values;
  std::vector<uint32_t> term_start, term_count;
  std::vector<uint32_t> required_start, required_count;
  std::vector<uint32_t> type_start, type_count;
  std::vector<float> weights;
  term_groups groups;              // constraint groups
  std::vector<uint32_t> excluded;  // excluded categories
  std::string query_text;          // the words of the context lines
  std::vector<std::string> unknown_words;
  std::vector<std::string> phrases;  // each as it stood in the query
};
// A zeroed request. Caller owns it; release with free_ranked_request.
ranked_request* new_ranked_request();
void free_ranked_request(ranked_request* request);
using ranked_request_own = std::unique_ptr<ranked_request, free_fn<free_ranked_request>>;
// Appends a part with its terms, required values, allowed type bytes and
// weight; returns its number.
uint32_t add_ranked_request_part(ranked_request* request, const std::vector<uint32_t>& terms,
                                 const std::vector<uint32_t>& required, const std::string& types,
                                 float weight);

// The boolean text query; returns the number of kept terms (ids in `ids` by
// ascending frequency, texts in `texts` when want_texts). `min_match` is
// written in phrase mode only; `excluded` receives the excluded term or
// MV_NONE. `ranked` may be null.
uint32_t parse_query_text(std::vector<std::string>* texts, std::vector<uint32_t>* ids,
                          const char* text, alph_o* alphabet, mv_index* index, int want_texts,
                          int phrase_mode, uint32_t* min_match, uint32_t* excluded,
                          ranked_request* ranked, index_query* query);
// The plus-minus reader into terms, then limit_query_terms when the options
// ask for it.
void parse_query_terms(query_terms* terms, const char* text, mv_index* index,
                       const index_search_options* options, index_query* query);
void limit_query_terms(query_terms* terms, mv_index* index, const index_search_options* options);
// Key terms of a running text; returns min(distinct known terms, 15) and
// writes up to 200 ids. `set1`/`set2` tell whether a term text is in the
// first/second term-class set (null: the index's term-class matcher of
// "morv.set1"/"morv.set2", and an empty set without one).
using term_class_test = int (*)(const char* text, void* data);
uint32_t select_key_terms(std::vector<std::string>* texts, std::vector<uint32_t>* ids,
                          const char* text, alph_o* alphabet, mv_index* index, int want_texts,
                          term_class_test set1 = nullptr, term_class_test set2 = nullptr,
                          void* data = nullptr);
// The known terms among the pieces before the last single space.
uint32_t parse_term_ids(std::vector<uint32_t>* ids, const char* text, mv_index* index);
// The bigram code of "previous word" + " " + "word" (lower-cased bytes).
uint32_t bigram_code(const char* text);
// The term's document frequency with the auxiliary index's.
uint32_t ft_with_aux(const mv_index* index, uint32_t term);

// ---- constraint tests ----

uint32_t term_postings(std::vector<uint32_t>* docs, const mv_index* index, uint32_t term,
                       uint32_t limit);
// 1 when the document carries a term of every constraint group (each
// term's postings read in full, with its additions), else 0; the _into
// form reads into the caller's buffer.
int doc_in_groups(uint32_t doc, index_search* request, const mv_index* index);
int doc_in_groups_into(uint32_t doc, index_search* request, const mv_index* index,
                       std::vector<uint32_t>* buffer);
// The same for documents visited in increasing order: each term's postings
// are read on from where the previous call left them (the state lives in
// the request; clear_index_search drops it). The _aux form also reads the
// terms' addition postings.
int advance_groups_to_doc(uint32_t doc, index_search* request, const mv_index* index);
int advance_groups_to_doc_aux(uint32_t doc, index_search* request, const mv_index* index);
// Byte 'x' in marks at every document that carries a term of every
// constraint group (marks grows to the index's document count).
void mark_group_intersection(std::string* marks, const index_search* request,
                             const mv_index* index);

// ---- phrase check ----

// Where documents named by a stored "url=" may be read from, and how much.
struct phrase_source {
  std::string document_root;  // empty: no file is read
  uint64_t max_bytes = 64u << 20;
};
// 1 when the ranked request has no phrase, the text is not "url=..", or the
// named file is not a regular file under the root (or does not open);
// otherwise 1 when every phrase occurs in the file, both lower-cased.
int check_url_document_phrases(const char* document_text, const ranked_request& ranked,
                               const phrase_source& source);

// ---- ranked retrieval ----

uint32_t eval_index_search(index_search_state* state, index_search* request, mv_index* index,
                           const index_search_options* options, index_query* query, int detail);
uint32_t run_index_search(index_search_state* state, const char* text, mv_index* index,
                          const index_search_options* options, index_query* query);
// The listing: "Number of documents: N" then "\nDoc: ID\tSCORE" per result.
void print_index_search_state(std::string* listing, const index_search_state& state);
uint32_t search_index(std::string* listing, const char* text, mv_index* index);
uint32_t rank_terms_index(index_search_state* state, mv_index* index,
                          const index_search_options* options, index_query* query);
// The plus-minus terms of text (parse_query_terms into the query's term
// list) ranked by rank_terms_index.
uint32_t rank_query_terms(index_search_state* state, const char* text, mv_index* index,
                          const index_search_options* options, index_query* query);
uint32_t search_index_terms(std::string* listing, const char* text, mv_index* index);
// Scores group 0 of the request over index (partner: other, may be null).
void score_groups(index_search_state* state, index_search* request, mv_index* index,
                  mv_index* other, const index_search_options* options, index_query* query,
                  int detail);
// Concatenates b after a (b's documents + offset) into out.
void merge_search_states(index_search_state* out, const index_search_state& a,
                         const index_search_state& b, uint32_t offset, const mv_index* first,
                         const mv_index* second);

// Both results through the workspace's heap (the maximum results; b's
// entries first, their numbers raised by offset), then ordered by
// order_by_date with both date tables; external ids from the index that
// holds each document. With detail the traces are joined term by term.
// Returns the number of results.
uint32_t merge_candidates_by_score(index_search_state* out, const index_search_state& a,
                                   const index_search_state& b, index_query* workspace,
                                   uint32_t offset, const index_search_options* options,
                                   const mv_index* first, const mv_index* second, int detail);
// The documents of a scored list (external ids; those of the auxiliary
// index after the index's) whose type is one of `types` and that carry one
// of `categories`: in their boolean term lists when every category is a
// boolean term, else in the categories' postings (then in document order).
// Writes the kept external ids and scores; returns their number (0 without
// types or categories).
uint32_t filter_doc_list(std::vector<uint32_t>* docs_out, std::vector<float>* scores_out,
                         const uint32_t* docs, const float* scores, uint32_t count,
                         const uint32_t* categories, uint32_t nb_categories, const uint32_t* types,
                         uint32_t nb_types, const mv_index* index);

// ---- result names and contexts ----

// Every result's document string (a document at or above the index's
// document count from the auxiliary index).
void name_results(index_search_state* state, const mv_index* index);
// The query words of a text: runs of letters, lower-cased.
void query_words_of(std::vector<std::string>* words, const char* text);
// (start, end) byte pairs of the words' occurrences in text (end = start +
// length), at most `limit` pairs.
uint32_t find_word_occurrences(std::vector<std::pair<uint32_t, uint32_t>>* occurrences,
                               const std::vector<std::string>& words, const std::string& text,
                               uint32_t limit);
// Up to `count` lines "...text..." around the words' occurrences, each
// occurrence marked "@#" before it and "#@" after the byte that follows it,
// lines of at most `width` bytes of text.
void build_contexts(std::string* buffer, const std::vector<std::string>& words,
                    const std::string& text, uint32_t width, uint32_t count);

// Every result's context lines (build_contexts with the options' width and
// contexts per document) around the words of the request's text, from the
// document's text in ".conc" of the index that holds it (a document at or
// above the index's count: of `other`, numbered there). Nothing when the
// index, or `other` when given, has no concordance text.
void context_results(index_search_state* state, const index_search* request, const mv_index* index,
                     const mv_index* other, const index_search_options* options,
                     index_query* workspace);

// ---- result lists and alerts ----

uint32_t nb_results_index_search_state(const index_search_state& state);
uint32_t result_doc_index_search_state(const index_search_state& state, uint32_t i);
void result_score_index_search_state(const index_search_state& state, uint32_t i, float* out);
// The relevance trace the search kept (empty unless tracing was asked for).
const relevance_trace& relevance_index_search_state(const index_search_state& state);
// Stores 0 in *out.
void clear_int(int32_t* out);
// Merges A's first a and B's first b entries (ascending representative
// documents; equal representatives or documents become one entry with A's
// document and the summed score) and keeps the best n by score (ties by
// date of the representative, descending in modes 0 and 2, ascending in
// mode 1) in merged order. Returns the entries written (target->count).
uint32_t merge_scored_lists(candidate_list* target, const candidate_list& a, uint32_t na,
                            const candidate_list& b, uint32_t nb, uint32_t n, const mv_index* index,
                            int mode);
// Lists in ascending document order. Mode 1: the first n of the merge;
// mode 0: the n highest documents, ascending; mode 2: the n lowest scores,
// by document. Another mode changes nothing and returns target->count.
uint32_t merge_result_lists(candidate_list* target, const candidate_list& a, uint32_t na,
                            const candidate_list& b, uint32_t nb, uint32_t n, int mode);
uint32_t copy_result_list(candidate_list* target, const candidate_list& source, uint32_t c);
// 1 when low <= the document's external id <= high.
int doc_in_range(uint32_t document, uint32_t low, uint32_t high, const mv_index* index);

// Text lines collected under alert names.
struct alert_table {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> lines;
};
int add_alert_line(alert_table* table, const char* name, const char* line);
// "ALERT=name", its lines, "END_ALERT" per name, each line ended by a line
// feed.
void write_alerts(std::string* out, const alert_table& table);

#endif  // MVIDX_INDEX_SEARCH_H
