// ptr_vector: plain growable array of pointers with a 64-bit capacity (index
// files, search contexts). Slots beyond those set are null; the vector does
// not own the pointed objects.
//
// Thread safety: none; an instance belongs to one thread.
#ifndef MVDT_PTR_VECTOR_H
#define MVDT_PTR_VECTOR_H

#include <cstdint>

struct ptr_vector {
  void** data;
  uint64_t capacity;
};

// Slots zeroed; null after the memory handler returned. Free with
// free_ptr_vector.
ptr_vector* new_ptr_vector(uint64_t capacity);
// The slot, null at or beyond the capacity.
void* get_ptr_vector(const ptr_vector* v, uint64_t i);
// Grows to the larger of twice the capacity and i + 1 when needed, stores p
// and returns the slot's address; null when the vector could not grow.
void** set_ptr_vector(ptr_vector* v, uint64_t i, void* p);
// Grows to exactly n when smaller (new slots null). 1, or 0 when memory was
// short.
int reserve_ptr_vector(ptr_vector* v, uint64_t n);
// Every slot null.
void clear_ptr_vector(ptr_vector* v);
// Frees the array and the record, not the pointed objects. Accepts null.
void free_ptr_vector(ptr_vector* v);

#endif  // MVDT_PTR_VECTOR_H
