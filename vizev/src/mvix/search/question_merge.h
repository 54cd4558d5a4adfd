// The answers of a question or concept search asked of a composite index:
// each part answers in the part form (write_qa_part_vix, question_search.h),
// local parts in process and remote parts over their connection, and the
// parts' answers are merged into the answers one index holding all their
// documents would give.
//
// Merging: answers of the same text are one answer whose weight is the sum
// of the parts' weights (an answer's weight is the sum over its contexts)
// and whose contexts are the parts' contexts; answers are numbered in the
// order the parts, in part order, first found them, ordered by weight
// (heaviest first, equal weights by number), and cut to the request's
// FROM_A..TO_A, each answer's contexts by weight (equal weights in part
// order, then in each part's order) to FROM_D..TO_D. The concept
// occurrences of every part are taken again in part order into one answer
// set over the texts of their terms, which is then ranked as one index's
// set is. Parts answer every answer and their contexts from the first, so
// that nothing the merged cut keeps is missing.
//
// Limits that stay per part: each part visits at most VIX_QA_MAX_CONTEXTS
// contexts and stops matching at the process-wide answer limit, so on a
// collection past those limits a composite may answer more than one index.
//
// Thread safety: everything belongs to the calling thread's result.
#ifndef MVIX_SEARCH_QUESTION_MERGE_H
#define MVIX_SEARCH_QUESTION_MERGE_H

#include <cstdint>
#include <functional>
#include <string>

struct qa_result;
struct vis_router;
struct vix_request;
struct vix_result;

// Bounds of a part form read from a peer (beside the answer reader's
// bounds of lines and bytes).
inline constexpr uint32_t VIX_QA_PART_MAX_ITEMS = 1u << 20;  // answers, rows, occurrences
inline constexpr uint32_t VIX_QA_PART_MAX_WORDS = 4096;      // words of one instance

// Reads a part form whose first line ("QA_PART n total max") is first;
// next gives the following lines (false at the end or a failed read).
// Fills answers: the answer columns as written and, when there are
// occurrences, its answer set over term texts of its own (unranked).
// Returns 1 after the closing "OK"; 0 (answers reset) for a line that is
// not what the form has there, a count past its bound or a missing end.
int read_qa_part_vix(qa_result* answers, const std::string& first,
                     const std::function<bool(std::string*)>& next);

// Merges the answers of the result's parts (each read from a part form)
// into the result's answers, for the question request (its ranges and
// concept limits); router ranks the concept answers (null: unranked, as on
// one index without a router). Returns 1.
int merge_answers_vix_result(vix_result* result, const vix_request* request,
                             const vis_router* router);

#endif  // MVIX_SEARCH_QUESTION_MERGE_H
