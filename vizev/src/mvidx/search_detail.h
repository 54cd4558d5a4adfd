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

// The Latin-1 letters that the query and bigram tokenizers take as word
// bytes beside ASCII letters and digits (every byte with the high bit is a
// word byte in any case).
inline constexpr char kLatin1Letters[] =
    "\xE7\xF1\xD1\xC1\xC0\xC2\xC4\xE1\xE0\xE2\xE4\xE3\xC9\xC8\xCA\xCB\xE9\xE8\xEA\xEB\xCD\xCC"
    "\xCE\xCF\xEE\xED\xEC\xEF\xD3\xD2\xD4\xD6\xF3\xF2\xF4\xF6\xF5\xF8\xDA\xD9\xDB\xDC\xFA\xF9"
    "\xFB\xFC\xFD\xFF\xDF\xE5\xE6";
static_assert(sizeof(kLatin1Letters) == 51 + 1);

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
// The first of count postings, stride words each with its document first,
// at index from or after whose document is at least document; 100000000
// when none is.
uint32_t next_posting_at_or_after(const uint32_t* postings, uint32_t stride, uint32_t count,
                                  uint32_t from, uint32_t document);
// Releases the workspace's two candidate lists and takes both again, empty.
void fresh_candidate_pair(index_query* q, uint32_t cap, candidate_list** cur,
                          candidate_list** next);

}  // namespace mvidx_detail

#endif  // MVIDX_SEARCH_DETAIL_H
