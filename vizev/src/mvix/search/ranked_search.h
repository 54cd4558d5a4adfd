// The ranked search (FSEARCH) over one local index: the query's OR terms
// are walked term by term, rarest first, gathering at most 1000 candidate
// documents with an accumulated relevance (idf squared times the
// occurrences, summed over the terms and the vdocs of a document) and an
// estimate of how many documents match in all. Once the candidate list is
// full a term's postings are visited only on candidate documents, through
// the skip lists, and the rest of its count is estimated from the share of
// its posting bytes that was read.
//
// Two walks: backward (SORT 0 and 3) keeps the highest-numbered documents,
// forward (every other SORT) the lowest; the forward walk can mix
// proximity, position, density and freshness into the relevance (REL
// weights). The candidates are then ordered and cut by the request's sort
// method (sort_ranked_candidates) into the result.
//
// Freshness reads the time through a clock that tests may replace
// (set_clock_vix_ranked_search; the default is the system clock).
//
// Thread safety: a walk uses only the request, the result and the search
// context of its thread; the index is only read. The clock hook is an
// atomic pointer set before threads start.
#ifndef MVIX_SEARCH_RANKED_SEARCH_H
#define MVIX_SEARCH_RANKED_SEARCH_H

#include <cstdint>
#include <string>
#include <vector>

struct VTERM;
struct vix;
struct vix_request;
struct vix_result;
struct vix_search_context;
struct vix_search_query;

inline constexpr uint32_t VIX_CANDIDATES = 1000;

// The occurrences the weighted ranked walk records for its candidates: per
// hit id, per OR term, the coded positions (field x 10000 + position). One
// table per search context (vix_context_hit_table), cleared for each walk;
// its rows keep their capacity from one walk to the next.
struct vix_hit_table {
  std::vector<std::vector<std::vector<uint32_t>>> records;
  uint32_t count;  // hit ids in use
  uint32_t terms;  // rows per hit id
  bool failed;     // recording stopped for this walk
};
// Capacity for VIX_CANDIDATES hit ids. Null after the memory error.
vix_hit_table* new_vix_hit_table();
void free_vix_hit_table(vix_hit_table* table);
// No hit id in use, not failed.
void clear_vix_hit_table(vix_hit_table* table);
// A new hit id with terms empty rows.
uint32_t take_vix_hit_table(vix_hit_table* table);

// Candidate documents of one walk, kept in walk order (descending
// documents backward, ascending forward).
struct vix_candidates {
  uint32_t capacity;
  uint32_t admitted;  // documents counted as candidates, the old list's included
  uint32_t written;   // entries written
  uint32_t groups;
  std::vector<uint32_t> documents;
  std::vector<float> relevances;
  std::vector<int32_t> counts;  // matched terms
  std::vector<float> cosines;   // raw relevance kept by the weighted combination
  std::vector<float> proximities;
  std::vector<uint32_t> hits;  // hit-record id, 100000000 when none
  std::string flags;           // capacity x groups bytes, '1' when a group matched
};

// Null after the memory error. Free with free_vix_candidates (null ignored).
vix_candidates* new_vix_candidates(uint32_t capacity, uint32_t groups);
void free_vix_candidates(vix_candidates* list);
// Empties the list (admitted and written 0, every flag byte '0').
void clear_vix_candidates(vix_candidates* list);
// When the last entry has the same document: adds relevance and term count
// to it and sets the group's flag, returns 0. Otherwise writes a new entry
// with those values, the flag bytes of flags ('1' marks a set byte; null
// none) and the group's byte (group 100000000: none), and returns 1; a full
// list takes nothing and returns 0.
int add_vix_candidates(vix_candidates* list, uint32_t document, float relevance, int32_t count,
                       uint32_t group, const char* flags);
// Appends count entries of from, starting at first, with all their values.
void copy_vix_candidates(vix_candidates* to, const vix_candidates* from, uint32_t first,
                         uint32_t count);

// Records the occurrences of the OR term numbered term (its node) in vdoc
// under hit id id (a new id when id is 100000000) as coded positions, the
// vdoc's field x 10000 + position, sorted. The occurrences are those the
// node's score read for that vdoc. Returns the id, or 100000000 when the
// node holds no occurrence in that vdoc (nothing recorded).
uint32_t record_hits_vix(vix_hit_table* table, uint32_t id, uint32_t term, VTERM* node,
                         uint32_t vdoc, const vix* index);

// The proximity family of each candidate, over the groups so far.
struct vix_proximity_weights {
  std::vector<float> position, proximity, density;
  std::vector<uint32_t> window;  // smallest span; 100000000 when none
};
// Adds group's part (group_terms OR terms) for every candidate that matched
// at least that many terms: over the group's terms that occur in its
// hits, the position, density and proximity weights times the group's
// weight and the smallest window. Group 0 sets them; a later group keeps
// the larger position and proximity, adds the density and keeps the smaller
// window. Sizes out's arrays to the candidates when they are shorter.
void proximity_weights_vix(vix_proximity_weights* out, uint32_t group, uint32_t group_terms,
                           const vix_candidates* list, const vix_search_query* query,
                           const vix* index, const vix_hit_table* table);
// The weighted relevance of every candidate: the proximity family over
// every group, then freshness from the document's date; the raw relevance
// is kept as the cosine, and the relevance becomes the REL weights' sum of
// cosine, proximity, position, density and freshness.
void combine_relevance_vix(vix_candidates* list, const vix_search_query* query, const vix* index,
                           const vix_hit_table* table);

// The relevance weights of the forward walk.
float vix_proximity_weight(uint32_t span, uint32_t terms);
float vix_position_weight(uint32_t first_positions, uint32_t terms);
float vix_density_weight(uint32_t occurrences, uint32_t length);
// date yyyymmdd, taken as local midnight of that day, against now (seconds
// since the epoch).
float vix_freshness_weight(uint32_t date, int64_t now);

using vix_clock_fn = int64_t (*)();
// Replaces the clock of the freshness weight; null restores the system
// clock.
void set_clock_vix_ranked_search(vix_clock_fn clock);
int64_t now_vix_ranked_search();

// The walks. Each fills result (documents, total) and returns 1, or 0 when
// the index data met was damaged or the sort method refused the request.
int vix_search_run(vix_result* result, vix_search_query* query, const vix* index,
                   vix_search_context* context);
int vix_search_run_constrained(vix_result* result, vix_search_query* query, const vix* index,
                               vix_search_context* context);
int vix_search_run_weighted(vix_result* result, vix_search_query* query, const vix* index,
                            vix_search_context* context);
int vix_search_run_weighted_constrained(vix_result* result, vix_search_query* query,
                                        const vix* index, vix_search_context* context);

// FSEARCH and BSEARCH on one local index. Returns what the search returns.
int evaluate_query_vix(vix_result* result, vix_request* request, const vix* index,
                       vix_search_context* context);

// Orders the candidates by the request's method and fills result with the
// TO + 1 best (no document for methods 5, 24, 25 and above 26). Methods 21
// and 26 need x and y values in the index and LOC_X and LOC_Y in the
// request, else code 0 "ERROR CODE 43897560: this sort method is not
// supported for the index" and no document. Returns 1, or 0 after an error.
int sort_ranked_candidates(vix_result* result, vix_candidates* list, const vix_search_query* query,
                           const vix* index, vix_search_context* context);

// Fills result with the first TO + 1 candidates of order (entry numbers,
// best first): document, relevance, date, matched-term count, url, info,
// boolean display text with BLNDISP, the sorter value for methods 16 to 19
// on an index with one. Returns 1, or 0 when the index data is damaged.
int fill_ranked_result(vix_result* result, const vix_candidates* list,
                       const std::vector<uint32_t>& order, const vix_search_query* query,
                       const vix* index);

#endif  // MVIX_SEARCH_RANKED_SEARCH_H
