// The marked query syntax of ranked requests: one line of terms where a
// term is a run of letters, digits and "-"; "^...^" marks a phrase (the
// carets dropped, the text between kept with its blanks); "&...&", "|...|"
// and "!...!" mark groups kept as one term with their marks. Any other
// character outside a mark separates terms.
//
// Thread safety: no state; any thread.
#ifndef MVIX_SEARCH_MARKED_QUERY_H
#define MVIX_SEARCH_MARKED_QUERY_H

#include <cstdint>
#include <string>
#include <vector>

// Term types of a split marked query.
enum : int32_t {
  MARKED_TERM_WORD = 0,    // a plain term
  MARKED_TERM_PHRASE = 1,  // between carets
  MARKED_TERM_GROUP = 2,   // an "&", "|" or "!" group, marks kept
};

// Splits text into terms and their types (both lists emptied first).
// Returns the number of terms, or 0 with both lists empty when a mark is
// left open. A mark met inside a term continues that term (the term keeps
// its letters before the mark).
uint32_t split_marked_query(std::vector<std::string>* terms, std::vector<int32_t>* types,
                            const char* text);

#endif  // MVIX_SEARCH_MARKED_QUERY_H
