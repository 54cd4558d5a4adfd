// Recycling pools: free lists of reusable d_string, d_int, d_ptr, plmr,
// d_strings, d_int2 and d_float objects that per-document contexts take and
// give back instead of creating and freeing them.
//
// get_..._from_pool gives the first object (in creation order) that is not
// in use, marked in use; d_string comes back cleared (length 0) and
// d_strings emptied, the other types as they were left. When every object is
// in use a new one is created (new_X(100)) and recorded. put_back_..._to_pool
// marks the object free again; an object not in the pool changes nothing.
// Objects taken from a pool stay the pool's: callers give them back instead
// of freeing them, and free_..._pool releases every one, taken or not.
//
// Thread-safety: no locks; each pool belongs to one owner used by one thread
// at a time.
#pragma once

#include <cstdint>

struct d_float;
struct d_int;
struct d_int2;
struct d_ptr;
struct d_string;
struct d_strings;
struct plmr;

struct object_pool {
  int32_t refcount;  // 0 at creation
  int32_t owner;     // 0 at creation
  uint32_t count;    // objects created
  d_ptr* objects;    // the pooled objects in creation order (capacity 20)
  d_string* in_use;  // one byte per object, 1 while taken (capacity 20)
};

// Every family: new_..._pool() gives an empty pool (null when no memory);
// get_..._from_pool gives an object (null when no memory); free_..._pool
// (pool, owner): when refcount is below 2 releases every pooled object, the
// lists and the pool; otherwise, when owner equals the pool's owner id,
// refcount - 1.

object_pool* new_d_string_pool();
d_string* get_d_string_from_pool(object_pool* pool);
// Marks free the first created string at that address, taken or not.
void put_back_d_string_to_pool(object_pool* pool, d_string* s);
void free_d_string_pool(object_pool* pool, int32_t owner);

object_pool* new_d_int_pool();
d_int* get_d_int_from_pool(object_pool* pool);
void put_back_d_int_to_pool(object_pool* pool, d_int* a);
void free_d_int_pool(object_pool* pool, int32_t owner);

object_pool* new_d_ptr_pool();
d_ptr* get_d_ptr_from_pool(object_pool* pool);
void put_back_d_ptr_to_pool(object_pool* pool, d_ptr* a);
void free_d_ptr_pool(object_pool* pool, int32_t owner);

object_pool* new_plmr_pool();
plmr* get_plmr_from_pool(object_pool* pool);
void put_back_plmr_to_pool(object_pool* pool, plmr* p);
void free_plmr_pool(object_pool* pool, int32_t owner);

object_pool* new_d_strings_pool();
d_strings* get_d_strings_from_pool(object_pool* pool);
void put_back_d_strings_to_pool(object_pool* pool, d_strings* list);
// Each list is released with free_d_strings(list, owner).
void free_d_strings_pool(object_pool* pool, int32_t owner);

object_pool* new_d_int2_pool();
d_int2* get_d_int2_from_pool(object_pool* pool);
void put_back_d_int2_to_pool(object_pool* pool, d_int2* t);
void free_d_int2_pool(object_pool* pool, int32_t owner);

object_pool* new_d_float_pool();
d_float* get_d_float_from_pool(object_pool* pool);
void put_back_d_float_to_pool(object_pool* pool, d_float* a);
void free_d_float_pool(object_pool* pool, int32_t owner);
