// fso_pool: empty finite-state objects and transition buffers kept for
// reuse by per-document contexts; at_lt44_builder_pool: AT_LT44 builders
// kept the same way, keyed by their alphabet.
//
// Objects are keyed by their band alphabets (an INT band matches any INT
// alphabet); a buffer is handed out only for the object that made it.
// Entries are never removed: get marks an entry in use, release marks it
// free (and empties a released object). Lookups are linear scans in
// insertion order.
//
// Thread safety: a pool belongs to one context and one thread at a time.
#pragma once

#include <cstdint>

struct AT_LT44;
struct FSOBJECT;
struct alph_o;
struct d_ptr;
struct d_string;

struct fso_pool {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_objects;
  d_ptr* objects;         // FSOBJECT*
  d_string* object_used;  // one byte per object: 1 in use
  uint32_t nb_buffers;
  d_string* buffer_used;  // one byte per buffer
  d_ptr* buffers;         // transition buffers
  d_ptr* buffer_owner;    // the object each buffer belongs to
};

// An empty pool (room for 20 entries of each kind). Null when no memory.
fso_pool* new_fso_pool();
// The first free pooled object with n bands whose alphabets are `alphabets`
// (INT matching INT), marked in use; else a new object made by
// new_fso_of_alphabets(n, alphabets, 1), appended and marked in use. Null
// when no object can be made.
FSOBJECT* get_fso_pool(fso_pool* pool, uint32_t n, alph_o** alphabets);
// Empties fso and marks the first in-use entry holding it free.
void release_fso_pool(fso_pool* pool, FSOBJECT* fso);
// A free buffer made for fso, or a new one from fso's getTransX.
void* get_trans_buffer_fso_pool(fso_pool* pool, FSOBJECT* fso);
void release_trans_buffer_fso_pool(fso_pool* pool, void* buffer);
// With a count of 0 or 1 releases every pooled object, frees every buffer
// and the pool; else decrements the count for the pool's owner.
void free_fso_pool(fso_pool* pool, int32_t owner);

struct at_lt44_builder_pool {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_builders;
  d_ptr* builders;         // AT_LT44*
  d_string* builder_used;  // one byte per builder: 1 in use
};

// An empty builder pool (room for 20 builders). Null when no memory.
at_lt44_builder_pool* new_at_lt44_builder_pool();
// The first free builder whose alphabet is `alphabet`, marked in use; else a
// new builder with room for 100 states and 100 pairs, given the alphabet (a
// count taken on it when its owner is 0) and holding one count of its own
// for the pool, appended and marked in use. A released builder keeps its
// content: the caller clears it. Null when no builder can be made.
AT_LT44* get_at_lt44_builder_pool(at_lt44_builder_pool* pool, alph_o* alphabet);
// Marks the first in-use entry holding builder free; nothing when the pool
// does not hold it in use.
void release_at_lt44_builder_pool(at_lt44_builder_pool* pool, AT_LT44* builder);
// With a count of 0 or 1 frees every builder (free_at_lt44_builder with
// owner 0), the lists and the pool; else decrements the count for the pool's
// owner. Null is accepted.
void free_at_lt44_builder_pool(at_lt44_builder_pool* pool, int32_t owner);
