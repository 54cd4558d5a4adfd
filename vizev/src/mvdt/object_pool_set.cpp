// Recycling pools of the work types and the object pool set.
#include "mvdt/object_pool_set.h"

#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvdt/int_stack.h"
#include "mvdt/pair_lset.h"
#include "mvdt/ptr_stack.h"
#include "mvdt/string_stack.h"
#include "mvdt/work_pool_impl.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/object_table.h"
#include "mvstd/ref_count.h"

namespace {

using work_pool::drop_pool;
using work_pool::give_back;
using work_pool::lend;
using work_pool::new_pool;
using work_pool::position_of;

hash_lset* make_hash_lset() { return new_hash_lset(100, 100); }
hash_string* make_hash_string() { return new_hash_string(2777, 1); }
int_stack* make_int_stack() { return new_int_stack(100); }
ptr_stack* make_ptr_stack() { return new_ptr_stack(100); }
string_stack* make_string_stack() { return new_string_stack(100); }
pair_lset* make_pair_lset() { return new_pair_lset(100); }

// A pool family: how its pools make objects, empty them on reuse (null:
// lent again as left) and free them.
template <class T, T* (*Make)(), void (*Reuse)(T*), void (*Free)(T*)>
struct family {
  static T* get(object_pool* p) { return lend<T>(p, Make, Reuse, Free); }
  static void drop(object_pool* p, int32_t owner) { drop_pool<T>(p, owner, Free); }
};
using hash_lsets = family<hash_lset, make_hash_lset, clear_hash_lset, free_hash_lset>;
using hash_strings = family<hash_string, make_hash_string, nullptr, free_hash_string>;
using int_stacks = family<int_stack, make_int_stack, nullptr, free_int_stack>;
using ptr_stacks = family<ptr_stack, make_ptr_stack, nullptr, free_ptr_stack>;
using string_stacks = family<string_stack, make_string_stack, nullptr, free_string_stack>;
using pair_lsets = family<pair_lset, make_pair_lset, nullptr, free_pair_lset>;

// The pools of mvdt/object_pool.h put back without an answer: the set
// answers with the object's position + 1 (or count), taken first.
template <class T>
uint32_t put_back_at_position(object_pool* p, T* o, void (*put_back)(object_pool*, T*)) {
  uint32_t r = position_of(p, o);
  put_back(p, o);
  return r;
}

}  // namespace

object_pool* new_hash_lset_pool() { return new_pool(); }
hash_lset* get_hash_lset_from_pool(object_pool* p) { return hash_lsets::get(p); }
uint32_t put_back_hash_lset_to_pool(object_pool* p, hash_lset* o) { return give_back(p, o); }
void free_hash_lset_pool(object_pool* p, int32_t owner) { hash_lsets::drop(p, owner); }

object_pool* new_hash_string_pool() { return new_pool(); }
hash_string* get_hash_string_from_pool(object_pool* p) { return hash_strings::get(p); }
uint32_t put_back_hash_string_to_pool(object_pool* p, hash_string* o) { return give_back(p, o); }
void free_hash_string_pool(object_pool* p, int32_t owner) { hash_strings::drop(p, owner); }

object_pool* new_int_stack_pool() { return new_pool(); }
int_stack* get_int_stack_from_pool(object_pool* p) { return int_stacks::get(p); }
uint32_t put_back_int_stack_to_pool(object_pool* p, int_stack* o) { return give_back(p, o); }
void free_int_stack_pool(object_pool* p, int32_t owner) { int_stacks::drop(p, owner); }

object_pool* new_ptr_stack_pool() { return new_pool(); }
ptr_stack* get_ptr_stack_from_pool(object_pool* p) { return ptr_stacks::get(p); }
uint32_t put_back_ptr_stack_to_pool(object_pool* p, ptr_stack* o) { return give_back(p, o); }
void free_ptr_stack_pool(object_pool* p, int32_t owner) { ptr_stacks::drop(p, owner); }

object_pool* new_string_stack_pool() { return new_pool(); }
string_stack* get_string_stack_from_pool(object_pool* p) { return string_stacks::get(p); }
uint32_t put_back_string_stack_to_pool(object_pool* p, string_stack* o) { return give_back(p, o); }
void free_string_stack_pool(object_pool* p, int32_t owner) { string_stacks::drop(p, owner); }

object_pool* new_pair_lset_pool() { return new_pool(); }
pair_lset* get_pair_lset_from_pool(object_pool* p) { return pair_lsets::get(p); }
uint32_t put_back_pair_lset_to_pool(object_pool* p, pair_lset* o) { return give_back(p, o); }
void free_pair_lset_pool(object_pool* p, int32_t owner) { pair_lsets::drop(p, owner); }

object_pool_set* new_object_pool_set() {
  object_pool_set* s = static_cast<object_pool_set*>(mem_calloc(sizeof(object_pool_set)));
  if (!s) return nullptr;
  s->d_string_pool = new_d_string_pool();
  s->ustring_pool = new_d_ustring_pool();
  s->d_int_pool = new_d_int_pool();
  s->d_float_pool = new_d_float_pool();
  s->d_int2_pool = new_d_int2_pool();
  s->d_strings_pool = new_d_strings_pool();
  s->plmr_pool = new_plmr_pool();
  s->hash_lset_pool = new_hash_lset_pool();
  s->hash_long_pool = new_hash_long_pool();
  s->hash_string_pool = new_hash_string_pool();
  s->int_stack_pool = new_int_stack_pool();
  s->ptr_stack_pool = new_ptr_stack_pool();
  s->string_stack_pool = new_string_stack_pool();
  s->objects = new_object_table();
  s->pair_lset_pool = new_pair_lset_pool();
  if (!s->d_string_pool || !s->ustring_pool || !s->d_int_pool || !s->d_float_pool ||
      !s->d_int2_pool || !s->d_strings_pool || !s->plmr_pool || !s->hash_lset_pool ||
      !s->hash_long_pool || !s->hash_string_pool || !s->int_stack_pool || !s->ptr_stack_pool ||
      !s->string_stack_pool || !s->objects || !s->pair_lset_pool) {
    free_object_pool_set(s, 0);
    return nullptr;
  }
  return s;
}

void free_object_pool_set(object_pool_set* s, int32_t owner) {
  if (!s) return;
  if (s->refcount > 1) {
    if (owner == s->owner) ref_drop(s->refcount);
    return;
  }
  if (s->d_string_pool) free_d_string_pool(s->d_string_pool, 0);
  if (s->ustring_pool) free_d_ustring_pool(s->ustring_pool, 0);
  if (s->d_int_pool) free_d_int_pool(s->d_int_pool, 0);
  if (s->d_float_pool) free_d_float_pool(s->d_float_pool, 0);
  if (s->d_int2_pool) free_d_int2_pool(s->d_int2_pool, 0);
  if (s->d_strings_pool) free_d_strings_pool(s->d_strings_pool, 0);
  if (s->plmr_pool) free_plmr_pool(s->plmr_pool, 0);
  free_hash_lset_pool(s->hash_lset_pool, 0);
  free_hash_long_pool(s->hash_long_pool, 0);
  free_hash_string_pool(s->hash_string_pool, 0);
  free_int_stack_pool(s->int_stack_pool, 0);
  free_ptr_stack_pool(s->ptr_stack_pool, 0);
  free_string_stack_pool(s->string_stack_pool, 0);
  if (s->objects) free_object_table(s->objects, s->objects->owner);
  free_pair_lset_pool(s->pair_lset_pool, 0);
  mem_free(s);
}

d_string* pool_set_get_d_string(object_pool_set* s) {
  return get_d_string_from_pool(s->d_string_pool);
}
uint32_t pool_set_release_d_string(object_pool_set* s, d_string* o) {
  return put_back_at_position(s->d_string_pool, o, put_back_d_string_to_pool);
}
d_ustring* pool_set_get_d_ustring(object_pool_set* s) {
  return get_d_ustring_from_pool(s->ustring_pool);
}
uint32_t pool_set_release_d_ustring(object_pool_set* s, d_ustring* o) {
  return put_back_d_ustring_to_pool(s->ustring_pool, o);
}
d_strings* pool_set_get_d_strings(object_pool_set* s) {
  return get_d_strings_from_pool(s->d_strings_pool);
}
uint32_t pool_set_release_d_strings(object_pool_set* s, d_strings* o) {
  return put_back_at_position(s->d_strings_pool, o, put_back_d_strings_to_pool);
}
d_int2* pool_set_get_d_int2(object_pool_set* s) { return get_d_int2_from_pool(s->d_int2_pool); }
uint32_t pool_set_release_d_int2(object_pool_set* s, d_int2* o) {
  return put_back_at_position(s->d_int2_pool, o, put_back_d_int2_to_pool);
}
plmr* pool_set_get_plmr(object_pool_set* s) { return get_plmr_from_pool(s->plmr_pool); }
uint32_t pool_set_release_plmr(object_pool_set* s, plmr* o) {
  return put_back_at_position(s->plmr_pool, o, put_back_plmr_to_pool);
}
hash_lset* pool_set_get_hash_lset(object_pool_set* s) {
  return get_hash_lset_from_pool(s->hash_lset_pool);
}
uint32_t pool_set_release_hash_lset(object_pool_set* s, hash_lset* o) {
  return put_back_hash_lset_to_pool(s->hash_lset_pool, o);
}
hash_long* pool_set_get_hash_long(object_pool_set* s) {
  return get_hash_long_from_pool(s->hash_long_pool);
}
uint32_t pool_set_release_hash_long(object_pool_set* s, hash_long* o) {
  return put_back_hash_long_to_pool(s->hash_long_pool, o);
}
hash_string* pool_set_get_hash_string(object_pool_set* s) {
  return get_hash_string_from_pool(s->hash_string_pool);
}
uint32_t pool_set_release_hash_string(object_pool_set* s, hash_string* o) {
  return put_back_hash_string_to_pool(s->hash_string_pool, o);
}
int_stack* pool_set_get_int_stack(object_pool_set* s) {
  return get_int_stack_from_pool(s->int_stack_pool);
}
uint32_t pool_set_release_int_stack(object_pool_set* s, int_stack* o) {
  return put_back_int_stack_to_pool(s->int_stack_pool, o);
}
ptr_stack* pool_set_get_ptr_stack(object_pool_set* s) {
  return get_ptr_stack_from_pool(s->ptr_stack_pool);
}
uint32_t pool_set_release_ptr_stack(object_pool_set* s, ptr_stack* o) {
  return put_back_ptr_stack_to_pool(s->ptr_stack_pool, o);
}
string_stack* pool_set_get_string_stack(object_pool_set* s) {
  return get_string_stack_from_pool(s->string_stack_pool);
}
uint32_t pool_set_release_string_stack(object_pool_set* s, string_stack* o) {
  return put_back_string_stack_to_pool(s->string_stack_pool, o);
}
d_int* pool_set_get_d_int(object_pool_set* s) { return get_d_int_from_pool(s->d_int_pool); }
uint32_t pool_set_release_d_int(object_pool_set* s, d_int* o) {
  return put_back_at_position(s->d_int_pool, o, put_back_d_int_to_pool);
}
d_float* pool_set_get_d_float(object_pool_set* s) { return get_d_float_from_pool(s->d_float_pool); }
uint32_t pool_set_release_d_float(object_pool_set* s, d_float* o) {
  return put_back_at_position(s->d_float_pool, o, put_back_d_float_to_pool);
}
