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
// Besides strings and arrays it lends empty automata (reused only for the
// same number of bands over the same alphabets, cleared when returned),
// automaton builders (reused for the same alphabet), sentences (reused for
// the same tokenizer, reset), integer sets (cleared when returned) and
// extendable hash-alphabet copies of an alphabet (the symbols added during a
// loan are forgotten when the copy is lent again). Pools only grow; nothing
// is freed before the context.
//
// Thread-safety: none; a context serves one thread.
#pragma once

#include <cstdint>

struct AT_LT44;
struct FSOBJECT;
struct alph_o;
struct d_string;
struct d_int;
struct d_ptr;
struct hash_lset;
struct heap;
struct sentence;
struct tokenizer_o;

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
hash_lset* get_lset_mdic_context(mdic_context* context);
void put_lset_mdic_context(mdic_context* context, hash_lset* set);
// An empty automaton of `bands` bands over `alphabets`.
FSOBJECT* get_fso_mdic_context(mdic_context* context, uint32_t bands, alph_o** alphabets);
void put_fso_mdic_context(mdic_context* context, FSOBJECT* fso);
// An automaton builder bound to `alphabet`; a returned builder keeps its
// content (the borrower clears it).
AT_LT44* get_builder_mdic_context(mdic_context* context, alph_o* alphabet);
void put_builder_mdic_context(mdic_context* context, AT_LT44* builder);
// A sentence for the tokenizer.
sentence* get_sentence_mdic_context(mdic_context* context, tokenizer_o* tokenizer);
void put_sentence_mdic_context(mdic_context* context, sentence* s);
// An extendable copy of `alphabet` (every symbol with its own id, new
// symbols after them). Null when no memory.
alph_o* get_hash_alph_mdic_context(mdic_context* context, alph_o* alphabet);
void put_hash_alph_mdic_context(mdic_context* context, alph_o* copy);

// The compound queue (capacity 10,000 records of `record_size` bytes,
// ordered by compare), created on first use, emptied at each call. Null
// when no memory.
heap* get_compound_heap_mdic_context(mdic_context* context, uint64_t record_size,
                                     int (*compare)(const void*, const void*));

// A scratch string or integer array borrowed from the context for one call
// and given back when the call ends (also when a handler unwinds).
struct borrowed_string {
  mdic_context* context;
  d_string* s;
  explicit borrowed_string(mdic_context* c) : context(c), s(get_string_mdic_context(c)) {}
  ~borrowed_string() {
    if (s) put_string_mdic_context(context, s);
  }
  borrowed_string(const borrowed_string&) = delete;
  borrowed_string& operator=(const borrowed_string&) = delete;
  d_string* get() const { return s; }
  explicit operator bool() const { return s != nullptr; }
};

struct borrowed_ints {
  mdic_context* context;
  d_int* a;
  explicit borrowed_ints(mdic_context* c) : context(c), a(get_int_mdic_context(c)) {}
  ~borrowed_ints() {
    if (a) put_int_mdic_context(context, a);
  }
  borrowed_ints(const borrowed_ints&) = delete;
  borrowed_ints& operator=(const borrowed_ints&) = delete;
  d_int* get() const { return a; }
  explicit operator bool() const { return a != nullptr; }
};

// An empty automaton borrowed from the context (cleared when lent) and given
// back when the borrower ends.
struct borrowed_fso {
  mdic_context* context;
  FSOBJECT* f;
  borrowed_fso(mdic_context* c, uint32_t bands, alph_o** alphabets);
  ~borrowed_fso() {
    if (f) put_fso_mdic_context(context, f);
  }
  borrowed_fso(const borrowed_fso&) = delete;
  borrowed_fso& operator=(const borrowed_fso&) = delete;
  FSOBJECT* get() const { return f; }
  explicit operator bool() const { return f != nullptr; }
};
