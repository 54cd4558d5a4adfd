// Dated retrieval: a ranked request's weighted parts scored over a date
// range (in tiers when the request asks for it) with per-term match marks,
// documents of one group collapsed into one entry, the parts combined, the
// documents of an exclusion term dropped, and an estimate of the number of
// matching documents drawn from what the scans saw. Also the date spans and
// coverage, the tiers, the per-scan hit statistics and the estimators.
//
// The index's numbering is taken as date-ordered: newest first when its
// last document is dated earlier than its first, else oldest first, so a
// term's scan ends at the first posting beyond the far end of the range (a
// document dated 0 never ends it). Estimates extrapolate from the part of
// the postings that was scanned; their products are taken in 64 bits and
// the result clamped to 32 bits.
//
// Thread safety: one workspace per concurrent search; the scans read
// postings through td_cursor records (under the postings lock).
#ifndef MVIDX_DATED_SEARCH_H
#define MVIDX_DATED_SEARCH_H
#include <cstdint>
#include <vector>

struct mv_index;
struct index_search;
struct index_search_options;
struct index_search_state;
struct index_query;
struct candidate_list;
struct ranked_request;

// Days of yyyymmdd b since yyyymmdd a, both counted (0 when b is earlier);
// months count 30 days, years 365.
uint32_t day_span(uint32_t a, uint32_t b);
// The part of the index's date span [last, first] (either order of
// numbering) that [from, to] covers, at most 1; 1 for an empty span.
float date_coverage(uint32_t from, uint32_t to, uint32_t last, uint32_t first);

// Up to three tiers [from, to] of a tiered search: one month from the
// index's earliest date (raised to from), up to a year, then the rest; a
// tier whose start passes its end is empty.
struct date_tier {
  uint32_t from, to;
  bool empty() const { return from > to; }
};
void date_tiers(date_tier tiers[3], uint32_t first_date, uint32_t last_date, uint32_t from,
                uint32_t to);

// What one part scan saw, per scanned term and overall.
struct hit_statistics {
  std::vector<uint32_t> ft;            // df
  std::vector<uint32_t> matches;       // passing matches L
  std::vector<uint32_t> position;      // postings position reached P
  std::vector<uint32_t> groups;        // distinct matched groups S
  std::vector<uint32_t> group_counts;  // Z
  std::vector<uint32_t> first_match;   // F (MV_NONE until one)
  std::vector<uint32_t> in_range;      // R
  std::vector<uint32_t> passing;       // Q
  uint32_t nb_terms = 0;
  uint32_t full = 0;
  uint32_t full_at = 0;
  uint32_t final_count = 0;
  uint32_t date_from = 0, date_to = 100000000;
  uint32_t last_date = 0, first_date = 0;
  uint32_t constrained = 0;
  uint32_t capacity = 1000;
  uint32_t constraint_ft = 0;
  uint32_t excluded_ft = 0;
  uint32_t nb_docs = 0;
};
// Appends a scanned term's entry.
void add_term_hit_statistics(hit_statistics* s, uint32_t ft, uint32_t matches, uint32_t position,
                             uint32_t groups, uint32_t group_count, uint32_t first_match,
                             uint32_t in_range, uint32_t passing);

// The estimators, chosen by estimate_hits: constrained and capped when the
// scan had constraints and the request's estimate mode is set, constrained
// with constraints only, plain otherwise. all_terms: the request wants every
// term of a part.
uint32_t estimate_plain(hit_statistics* s, int all_terms);
uint32_t estimate_constrained(hit_statistics* s, int all_terms);
uint32_t estimate_constrained_capped(hit_statistics* s, int all_terms);
uint32_t estimate_hits(hit_statistics* s, int all_terms, int estimate_mode);
// Without date coverage: flag 1 all terms, 0 any term, else 0.
uint32_t estimate_undated(const hit_statistics& s, uint32_t all_terms_flag);

// ---- dated retrieval ----

// Searches the request over the index (and its auxiliary index, whose
// results follow with their numbers raised by the index's document count):
// copies the request's constraint groups into the state, builds the parts
// (changing the options as build_request_parts says), retrieves, and makes
// the context lines when the index has a concordance text. Returns the
// number of results; the state's documents are the entries' representative
// documents in document order, with scores, matched-term counts and the
// estimate.
uint32_t search_ranked_request(index_search_state* state, const ranked_request& request,
                               mv_index* index, index_search_options* options,
                               index_query* workspace);
// Fills holder->parts from the request's parts and sets the options:
// 200 results, raw scores for sort kinds 1, 3 and 5 in modes 0 and 1,
// scaled scores for sort kind 2, the request's date range, 15000 candidates
// in modes 2 and 5 (else the wanted results when above 1000, else 1000);
// the holder's all-terms flag (match mode 2 or more) and estimate mode.
void build_request_parts(index_search* holder, const ranked_request& request, const mv_index* index,
                         index_search_options* options);
// Scores every part (over the options' date range, weighted; or in tiers
// in modes 1 and 4, unweighted), combines the parts by document group and
// finishes the result. The estimate is the scans' estimates summed, or the
// result count when no candidate list filled and fewer than the maximum
// results were found. `other` is the partner index of a pair, or null.
uint32_t retrieve_request_parts(index_search_state* state, index_search* holder, mv_index* index,
                                const index_search_options* options, index_query* workspace,
                                mv_index* other, const ranked_request& request);
// Scores part `part` of holder over [date_from, date_to] (date_from
// MV_NONE: no range) into list, collapsed by document group (the entry's
// document is the group value, its representative the first document),
// with term-match rows and matched-term counts; with the all-terms flag
// only entries that matched every term remain. Adds the scan's estimate to
// *estimate_sum and sets *full when the candidate list reached its
// capacity. Returns the number of entries.
uint32_t score_dated_part(candidate_list* list, const index_search* holder, mv_index* index,
                          const index_search_options* options, uint32_t part,
                          index_query* workspace, mv_index* other, uint32_t date_from,
                          uint32_t date_to, uint32_t* estimate_sum, uint32_t* full);
// The same; with the options' raw scores every passing posting counts 1 and
// the entries of one group keep the larger score.
uint32_t score_dated_part_raw(candidate_list* list, const index_search* holder, mv_index* index,
                              const index_search_options* options, uint32_t part,
                              index_query* workspace, mv_index* other, uint32_t date_from,
                              uint32_t date_to, uint32_t* estimate_sum, uint32_t* full);
// The first `count` entries into the state in list order, less those whose
// group holds a posting of the options' exclusion term at or after the
// entry's representative; the estimate (state->estimate on entry) is scaled
// by the share kept and is at least the number kept.
void finish_dated_results(index_search_state* state, const candidate_list* list, uint32_t count,
                          const mv_index* index, const index_search_options* options);
// The same with the scores transformed first (scaled scores: rint(50 - 50 /
// (s + 1))), the kept entries ranked through the workspace's score heap
// and ordered by date or by score; the estimate is the scaled one (at least
// the number kept) only when more than 99 results remain, else the result
// count.
void finish_dated_results_ranked(index_search_state* state, const candidate_list* list,
                                 uint32_t count, const mv_index* index,
                                 const index_search_options* options, index_query* workspace);

#endif  // MVIDX_DATED_SEARCH_H
