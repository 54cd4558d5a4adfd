// Recycling pools of work objects and the object pool set that bundles one
// pool per work type with an object table.
//
// A pool hands out the first object (in creation order) that is not lent,
// creating one only when all are busy, and takes it back without freeing
// it: an object belongs to its pool until the pool is freed, which frees
// every object it created, lent or not. Objects come back "as left" except
// d_string, d_strings and hash_lset, which are emptied; borrowers of
// hash_string tables clear them themselves. A component (per-language set-up,
// a lookup context, a category engine, a search context) creates a set at
// set-up, borrows and returns through it, and frees it at the end.
//
// This header holds the pools of hash_lset, hash_long, hash_string,
// int_stack, ptr_stack, string_stack and pair_lset (same layout and rules as
// the pools of mvdt/object_pool.h and the d_ustring pool), and the set.
//
// Reference counted (0 and owner 0 at creation). Thread safety: none; a pool
// and a set belong to one component used by one thread at a time.
#ifndef MVDT_OBJECT_POOL_SET_H
#define MVDT_OBJECT_POOL_SET_H

#include <cstdint>

#include "mvdt/object_pool.h"

struct d_ustring;
struct d_ustring_pool;
struct hash_long;
struct hash_lset;
struct hash_string;
struct int_stack;
struct object_table;
struct pair_lset;
struct ptr_stack;
struct string_stack;

// Each family: new_X_pool() gives an empty pool (null when memory is short);
// get_X_from_pool lends an object (null when a new one could not be made);
// put_back_X_to_pool returns the object's position + 1, or count when it is
// not lent from this pool (nothing changes); free_X_pool(pool, owner) frees
// everything at reference count 1 or less, else decrements it when owner
// matches.
object_pool* new_hash_lset_pool();  // new_hash_lset(100, 100), emptied on reuse
hash_lset* get_hash_lset_from_pool(object_pool* pool);
uint32_t put_back_hash_lset_to_pool(object_pool* pool, hash_lset* object);
void free_hash_lset_pool(object_pool* pool, int32_t owner);
object_pool* new_hash_long_pool();  // new_hash_long(100)
hash_long* get_hash_long_from_pool(object_pool* pool);
uint32_t put_back_hash_long_to_pool(object_pool* pool, hash_long* object);
void free_hash_long_pool(object_pool* pool, int32_t owner);
object_pool* new_hash_string_pool();  // new_hash_string(2777, with values)
hash_string* get_hash_string_from_pool(object_pool* pool);
uint32_t put_back_hash_string_to_pool(object_pool* pool, hash_string* object);
void free_hash_string_pool(object_pool* pool, int32_t owner);
object_pool* new_int_stack_pool();  // new_int_stack(100)
int_stack* get_int_stack_from_pool(object_pool* pool);
uint32_t put_back_int_stack_to_pool(object_pool* pool, int_stack* object);
void free_int_stack_pool(object_pool* pool, int32_t owner);
object_pool* new_ptr_stack_pool();  // new_ptr_stack(100)
ptr_stack* get_ptr_stack_from_pool(object_pool* pool);
uint32_t put_back_ptr_stack_to_pool(object_pool* pool, ptr_stack* object);
void free_ptr_stack_pool(object_pool* pool, int32_t owner);
object_pool* new_string_stack_pool();  // new_string_stack(100)
string_stack* get_string_stack_from_pool(object_pool* pool);
uint32_t put_back_string_stack_to_pool(object_pool* pool, string_stack* object);
void free_string_stack_pool(object_pool* pool, int32_t owner);
object_pool* new_pair_lset_pool();  // new_pair_lset(100)
pair_lset* get_pair_lset_from_pool(object_pool* pool);
uint32_t put_back_pair_lset_to_pool(object_pool* pool, pair_lset* object);
void free_pair_lset_pool(object_pool* pool, int32_t owner);

struct object_pool_set {
  int32_t refcount;
  int32_t owner;
  object_pool* d_string_pool;
  d_ustring_pool* ustring_pool;
  object_pool* d_int_pool;
  object_pool* d_float_pool;
  object_pool* d_int2_pool;
  object_pool* d_strings_pool;
  object_pool* plmr_pool;
  object_pool* hash_lset_pool;
  object_pool* hash_long_pool;
  object_pool* hash_string_pool;
  object_pool* int_stack_pool;
  object_pool* ptr_stack_pool;
  object_pool* string_stack_pool;
  object_table* objects;
  object_pool* pair_lset_pool;
};

// A set with a new, empty pool of each type and a new object table; null
// when memory is short. Free with free_object_pool_set(set, 0).
object_pool_set* new_object_pool_set();
// Reference count 1 or less: frees every pool (with all its objects) and the
// object table, then the record; otherwise decrements it when owner matches.
void free_object_pool_set(object_pool_set* set, int32_t owner);

// Borrow (get_X_from_pool on the set's pool) and return (put_back_X_to_pool,
// whose result is returned).
d_string* pool_set_get_d_string(object_pool_set* set);
uint32_t pool_set_release_d_string(object_pool_set* set, d_string* object);
d_ustring* pool_set_get_d_ustring(object_pool_set* set);
uint32_t pool_set_release_d_ustring(object_pool_set* set, d_ustring* object);
d_strings* pool_set_get_d_strings(object_pool_set* set);
uint32_t pool_set_release_d_strings(object_pool_set* set, d_strings* object);
d_int2* pool_set_get_d_int2(object_pool_set* set);
uint32_t pool_set_release_d_int2(object_pool_set* set, d_int2* object);
plmr* pool_set_get_plmr(object_pool_set* set);
uint32_t pool_set_release_plmr(object_pool_set* set, plmr* object);
hash_lset* pool_set_get_hash_lset(object_pool_set* set);
uint32_t pool_set_release_hash_lset(object_pool_set* set, hash_lset* object);
hash_long* pool_set_get_hash_long(object_pool_set* set);
uint32_t pool_set_release_hash_long(object_pool_set* set, hash_long* object);
hash_string* pool_set_get_hash_string(object_pool_set* set);
uint32_t pool_set_release_hash_string(object_pool_set* set, hash_string* object);
int_stack* pool_set_get_int_stack(object_pool_set* set);
uint32_t pool_set_release_int_stack(object_pool_set* set, int_stack* object);
ptr_stack* pool_set_get_ptr_stack(object_pool_set* set);
uint32_t pool_set_release_ptr_stack(object_pool_set* set, ptr_stack* object);
string_stack* pool_set_get_string_stack(object_pool_set* set);
uint32_t pool_set_release_string_stack(object_pool_set* set, string_stack* object);
d_int* pool_set_get_d_int(object_pool_set* set);
uint32_t pool_set_release_d_int(object_pool_set* set, d_int* object);
d_float* pool_set_get_d_float(object_pool_set* set);
uint32_t pool_set_release_d_float(object_pool_set* set, d_float* object);

#endif  // MVDT_OBJECT_POOL_SET_H
