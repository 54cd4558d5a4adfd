// Weighted edit distance between two byte strings.
//
// The dynamic-programming table keeps, for every cell, the operation that
// reached it (so that the edit script can be printed afterwards) and its cost.
// Row i and column j stand for the first i bytes of the first string and the
// first j bytes of the second. Callers that compare many pairs keep one
// edit_matrix: it grows for the longest pair and is never reallocated
// otherwise.
//
// Costs: a = insertion (a byte of the first string taken alone), b = deletion
// (a byte of the second string), c = replacement. EDIT_IMPOSSIBLE stands for an
// alternative that cannot happen (a match of different bytes, a replacement of
// equal bytes); distances are meant to stay below it. Ties prefer insertion,
// then deletion, then match, then replacement.
//
// Thread safety: a matrix holds one computation; one thread uses it at a time.
#ifndef MVSTD_EDIT_MATRIX_H
#define MVSTD_EDIT_MATRIX_H

#include <cstdint>

inline constexpr float EDIT_IMPOSSIBLE = 10000.0f;

// Operation codes stored in the cells.
enum edit_op : int32_t {
  EDIT_INSERT = 0,   // byte of the first string
  EDIT_DELETE = 1,   // byte of the second string
  EDIT_REPLACE = 2,  // different bytes paired
  EDIT_MATCH = 3,    // equal bytes paired
};

struct edit_cell {
  int32_t op;
  float cost;
};

struct edit_matrix {
  uint32_t rows;     // rows allocated
  uint32_t cols;     // cells allocated in every row
  edit_cell** cell;  // rows arrays of cols cells
};

// Returns a new matrix of rows x cols cells (callers use 100 x 100), or null
// when memory cannot be had (code 2 raised through the memory handler).
// Caller owns it; free with free_edit_matrix.
edit_matrix* new_edit_matrix(uint32_t rows, uint32_t cols);
// Frees the rows, the row table and the record. Accepts null.
void free_edit_matrix(edit_matrix* m);

// Returns the weighted distance between the NUL-terminated strings s1 and s2,
// computed in m, which is first enlarged when it is too small; m keeps the
// whole table afterwards for print_edit_script. When m cannot be enlarged
// (the memory handler returned) returns EDIT_IMPOSSIBLE.
// REQUIRES: s1, s2, m not null.
float edit_distance_weighted(const char* s1, const char* s2, float insert_cost, float delete_cost,
                             float replace_cost, edit_matrix* m);
// The same with a 100 x 100 matrix made and freed for the call.
float edit_distance_cost(const char* s1, const char* s2, float insert_cost, float delete_cost,
                         float replace_cost);
// The distance with all costs 1, rounded to the nearest integer (halves to
// even).
int edit_distance(const char* s1, const char* s2);

// After edit_distance_weighted(s1, s2, ..., m), prints the operations from the
// end of both strings back to their start through host_printf. Prints nothing
// when m is too small for the two strings (it was not computed on them).
void print_edit_script(const char* s1, const char* s2, const edit_matrix* m);

#endif  // MVSTD_EDIT_MATRIX_H
