// mdic_context: the work context that lends scratch objects to dictionary
// lookups and compound analysis.
//
// A caller creates one context per run (or per owning object), passes it to
// every lookup and frees it at the end. Borrowed objects go back to the
// context, never to the heap, and are freed only with it. A get returns the
// first free object in pool order (creating one when none is free); a
// string comes back cleared, an integer or pointer array with its old
// contents. A put of an object the pool did not lend is ignored. The
// compound-analysis queue is created by the first analysis and reused.
//
// This context lends strings, integer arrays and pointer arrays and holds
// the compound queue; the pools of automata, builders, sentences, integer
// sets and hash alphabets belong to the subsystems that have those types.
//
// Thread-safety: none; a context serves one thread.
#pragma once

#include <cstdint>

struct d_string;
struct d_int;
struct d_ptr;
struct heap;

struct mdic_context;

// A context with count 0 and owner 0. Null when no memory.
mdic_context* new_mdic_context();
// Nothing when the owner differs; a count of 2 or more is decremented;
// otherwise every pooled object, the compound queue and the context are
// freed. Null allowed.
void free_mdic_context(mdic_context* context, int32_t owner);
// Reference count and owner (engine object header).
uint32_t* refcount_mdic_context(mdic_context* context);
int32_t* owner_mdic_context(mdic_context* context);

d_string* get_string_mdic_context(mdic_context* context);
void put_string_mdic_context(mdic_context* context, d_string* s);
d_int* get_int_mdic_context(mdic_context* context);
void put_int_mdic_context(mdic_context* context, d_int* a);
d_ptr* get_ptr_mdic_context(mdic_context* context);
void put_ptr_mdic_context(mdic_context* context, d_ptr* a);

// The compound queue (capacity 10,000 records of `record_size` bytes,
// ordered by compare), created on first use, emptied at each call. Null
// when no memory.
heap* get_compound_heap_mdic_context(mdic_context* context, uint64_t record_size,
                                     int (*compare)(const void*, const void*));
