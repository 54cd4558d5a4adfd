// Writing a term index's postings file anew: each term's list is either
// given by the caller or copied from the index's current postings, all in
// the index's own width (document gap, count, and the running gaps of the
// third and fourth values). The file is written under a temporary name
// beside prefix".td" and renamed over it only once complete; the index
// then reads it (its old stream closed or map released, ft, tdpos and
// lastdoc set from the lists written).
//
// Thread safety: offline; no search may use the index meanwhile.
#ifndef MVIDX_MV_REWRITE_H
#define MVIDX_MV_REWRITE_H
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct mv_index;

// (document, count) pairs of one term.
using posting_list = std::vector<std::pair<uint32_t, uint32_t>>;
// td_values absolute values per posting (unused values 0).
using wide_posting = std::array<uint32_t, 4>;

// A term's current postings.
void current_postings(std::vector<wide_posting>* out, const mv_index* index, uint32_t term);

// Rewrites with `give`(term, list) choosing a new (document, count) list
// (true) or the current postings (false). Two values per posting only:
// raises "Field updates need two values per posting\n" (nothing written)
// for a wider index. Returns 1, or 0 after raising "%s: cannot write
// file\n".
int rewrite_postings(mv_index* index, const char* prefix,
                     const std::function<bool(uint32_t, posting_list*)>& give);
// Rewrites every term with the postings `give` returns (any width, kept
// in ascending document order). Returns 1, or 0 after raising.
int rewrite_wide_postings(mv_index* index, const char* prefix,
                          const std::function<void(uint32_t, std::vector<wide_posting>*)>& give);

#endif  // MVIDX_MV_REWRITE_H
