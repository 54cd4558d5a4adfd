// The line-oriented text of a question query: keyword lines "DOCS:",
// "PLUS_TERMS:", "DPLUS_TERMS:", "WEIGHT_TERMS:", "DWEIGHT_TERMS:", "PAT:"
// and the closing "ENDQ", and its validator.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>

// Result codes of check_qa_query_text.
enum qa_query_check : int {
  QA_CHECK_NO_ENDQ = 0,          // the text ended without "ENDQ"
  QA_CHECK_OK = 1,               // "ENDQ" reached
  QA_CHECK_WEIGHT_COMMA = 2,     // WEIGHT_TERMS: "," not after a weight
  QA_CHECK_WEIGHT_COLON = 3,     // ":" not after a term
  QA_CHECK_WEIGHT_VALUE = 4,     // not a digit or "." after ":"
  QA_CHECK_WEIGHT_LINE_END = 5,  // line ends after a term or ":"
  QA_CHECK_DWEIGHT_COMMA = 6,    // the same four in DWEIGHT_TERMS:
  QA_CHECK_DWEIGHT_COLON = 7,
  QA_CHECK_DWEIGHT_VALUE = 8,
  QA_CHECK_DWEIGHT_LINE_END = 9,
  QA_CHECK_PAT_OPEN_IN_ELEMENT = 10,    // "(" inside an element
  QA_CHECK_PAT_CLOSE_MISPLACED = 11,    // ")" not after an element, ")" or operator
  QA_CHECK_PAT_CLOSE_UNOPENED = 12,     // ")" with no "(" open
  QA_CHECK_PAT_BAR_MISPLACED = 13,      // "|" not after an element, ")" or operator
  QA_CHECK_PAT_POSTFIX_MISPLACED = 14,  // "?", "+", "*" not right after ">"
  QA_CHECK_PAT_LT_IN_ELEMENT = 15,      // "<" inside an element
  QA_CHECK_PAT_GT_MISPLACED = 16,       // ">" not after the flag's digits
  QA_CHECK_PAT_SLASH_MISPLACED = 17,    // "/" not after a term or a weight
  QA_CHECK_PAT_OTHER = 18,              // any other character out of place
  QA_CHECK_UNBALANCED = 19,             // "(" and ")" of all PAT: lines differ
};

// Validates a query text without storing anything and returns one of the
// codes above (the first fault met). Lines that start with no keyword, and
// text after "DOCS:", are skipped. An element left open at the end of its
// line gives 16. An empty weight list, one that ends right after a weight
// and one that ends right after a "," are valid.
int check_qa_query_text(const char* text);
