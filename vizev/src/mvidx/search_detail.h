// Helpers shared by the ranked and the dated retrieval of the term index;
// not part of the library's interface.
#ifndef MVIDX_SEARCH_DETAIL_H
#define MVIDX_SEARCH_DETAIL_H
#include <cstdint>

struct mv_index;
struct score_heap;
struct candidate_list;
struct index_query;
struct index_search_state;
struct index_search_options;

namespace mvidx_detail {

// 1 when the term has postings in the index.
bool has_postings(const mv_index* index, uint32_t term);
// The document's deletion mark or its mark in the index's mip patch.
bool is_deleted(const mv_index* index, uint32_t d);
// (ln(n / df))^2 in double precision.
double term_weight(uint32_t n, uint32_t df);
// The term's ft in the partner index (0 without one, or beyond its terms).
uint32_t other_ft(const mv_index* other, uint32_t term);
// The external id of d, or d itself when the index has none.
uint32_t ext_id(const mv_index* index, uint32_t d);
// doc_dates[d], or 0.
uint32_t doc_date(const mv_index* index, uint32_t d);
// Empties the heap into the state by descending score (normalised when the
// options ask for it).
void order_by_score(index_search_state* st, score_heap* heap, const index_search_options* o);
// Empties the heap into the state ordered by document date; documents at or
// above offset take their dates from second.
void order_by_date(index_search_state* st, score_heap* heap, const index_search_options* o,
                   const mv_index* first, const mv_index* second, uint32_t offset);
// Releases the workspace's two candidate lists and takes both again, empty.
void fresh_candidate_pair(index_query* q, uint32_t cap, candidate_list** cur,
                          candidate_list** next);

}  // namespace mvidx_detail

#endif  // MVIDX_SEARCH_DETAIL_H
