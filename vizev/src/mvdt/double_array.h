// double_array: growable array of doubles that can live in a plmr and can be
// frozen (double_array_detach) while its data is handed out. Reads beyond the
// capacity give 0.0; every growth zero-fills the new elements.
//
// Thread safety: none; an instance belongs to one thread.
#ifndef MVDT_DOUBLE_ARRAY_H
#define MVDT_DOUBLE_ARRAY_H

#include <cstdint>

struct plmr;

struct double_array {
  int32_t growable;  // 1 when the array may grow and accept stores
  double* data;
  uint32_t capacity;
  plmr* pool;  // holds record and data, or null for the heap
};

// Growable, zeroed. Null after the memory handler returned. Free with
// double_array_free (heap arrays) or with the pool.
double_array* double_array_new(uint32_t capacity);
double_array* double_array_new_in_plmr(uint32_t capacity, plmr* pool);
// The value, 0.0 at or beyond the capacity.
double double_array_get(const double_array* a, uint32_t i);
// Null without storing when the array is not growable (or cannot grow);
// else grows to the larger of twice the capacity and i + 1 when needed,
// stores and returns the element's address.
double* double_array_set(double_array* a, uint32_t i, double value);
// 1 when the capacity is already >= n; 0 when not growable or memory is
// short; else a zero-filled block of n doubles receives the old values.
int double_array_grow(double_array* a, uint32_t n);
// When the capacity is below n, double_array_grow to n + 1000; else 1.
int double_array_reserve(double_array* a, uint32_t n);
int double_array_grow_to(double_array* a, uint32_t n);
int double_array_grow_by(double_array* a, uint32_t n);
// Clears the growable flag and returns the data (still owned by the array).
double* double_array_detach(double_array* a);
void double_array_allow_growth(double_array* a);
// Frees data and record of a heap array (nothing for a pooled one).
void double_array_free(double_array* a);

#endif  // MVDT_DOUBLE_ARRAY_H
