// Integer lists: singly linked cells (value, next), kept unordered or
// ascending by the value read as unsigned 32 bits.
//
// A list is the pointer to its first cell, null when empty. Cells come from
// a plmr when the caller passes one, else from mem_alloc; free_int_list is
// for lists of heap cells only. Operations marked "pool required" take their
// cells from the pool given.
//
// Binary form (write_int_list/read_int_list): u32 count, then the values,
// first cell first (doc/formats/int_list.md).
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

struct plmr;

struct int_list {
  int32_t value;
  int_list* next;
};

// A new first cell holding value whose next is list; null when no memory.
int_list* cons_int_list(int_list* list, int32_t value, plmr* pool);
// cons_int_list stored back through *list; returns the new first cell.
int_list* push_int_list(int_list** list, int32_t value, plmr* pool);
// list unchanged when value is in it, else cons_int_list.
int_list* add_new_int_list(int_list* list, int32_t value, plmr* pool);
// 1 when value is in the list.
int member_int_list(int32_t value, const int_list* list);
// Inserts value after the last cell whose value is <= value (unsigned);
// with allow_duplicates 0 nothing happens when that cell holds value.
void insert_sorted_int_list(int_list** list, int32_t value, int allow_duplicates, plmr* pool);
// Inserts copies of the ascending list `second` into the ascending *list;
// values equal to a cell of *list are left out.
void merge_sorted_int_list(int_list** list, const int_list* second, plmr* pool);
// A copy in the same order.
int_list* copy_int_list(const int_list* list, plmr* pool);
// Puts copies of second's values in front of *list, last value first;
// returns the new first cell.
int_list* prepend_copy_int_list(int_list** list, const int_list* second, plmr* pool);
// Reverses *list in place.
void reverse_int_list(int_list** list);
// Unlinks every cell holding value (cells are not freed); returns how many.
uint32_t remove_int_list(int_list** list, int32_t value);
// Frees every (heap) cell and sets *list to null.
void free_int_list(int_list** list);
// Writes the binary form. Returns 1, or 0 on a write error.
int write_int_list(FILE* f, const int_list* list);
// Reads the binary form into a new list in stored order (cells from `pool`,
// heap when null). An empty stored list gives null. Raises code 0 with
// "Bad integer list data." and returns null when the count does not fit
// the bytes that remain.
int_list* read_int_list(FILE* f, plmr* pool);
