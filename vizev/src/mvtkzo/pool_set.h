// pool_set and token_context: bundles of object pools from which matching,
// tagging and spelling walks take their short-lived work objects (empty
// automata, transition cursors, strings, integer arrays, arenas, hash sets,
// pair sets, hash tables, stacks) and give them back. A token_context holds
// the same pools and a sentence pool.
//
// Objects taken stay the bundle's: give them back instead of freeing them;
// freeing the bundle frees everything it holds.
//
// The engine has no pool of automaton builders yet, so the bundles hold none
// (the builder operations are not offered).
//
// Thread safety: a bundle belongs to one walk at a time; nothing is locked.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct alph_o;
struct d_int;
struct d_string;
struct fso_pool;
struct hash_long;
struct hash_lset;
struct int_stack;
struct object_pool;
struct pair_lset;
struct plmr;
struct sentence;
struct sentence_pool;
struct tokenizer_o;

struct pool_set {
  int32_t refcount;
  int32_t owner;
  struct fso_pool* fso_pool;
  object_pool* string_pool;
  object_pool* int_pool;
  object_pool* plmr_pool;
  object_pool* lset_pool;
  object_pool* pair_pool;
  object_pool* hash_long_pool;
  object_pool* int_stack_pool;
};

struct token_context : pool_set {
  struct sentence_pool* sentence_pool;
};

// New bundles with every member pool empty. Null when memory ran out.
pool_set* new_pool_set();
token_context* new_token_context();
// Count-first rule: count 1 or less frees every member pool and the record;
// else the count drops by one when the owner matches.
void free_pool_set(pool_set* set, int32_t owner);
void free_token_context(token_context* context, int32_t owner);
int check_token_context(const token_context* context);

FSOBJECT* get_fso_pool_set(pool_set* set, uint32_t bands, alph_o** alphabets);
void put_fso_pool_set(pool_set* set, FSOBJECT* fso);
void* get_cursor_pool_set(pool_set* set, FSOBJECT* fso);
void put_cursor_pool_set(pool_set* set, void* cursor);
d_string* get_string_pool_set(pool_set* set);
void put_string_pool_set(pool_set* set, d_string* s);
d_int* get_int_pool_set(pool_set* set);
void put_int_pool_set(pool_set* set, d_int* a);
plmr* get_plmr_pool_set(pool_set* set);
void put_plmr_pool_set(pool_set* set, plmr* p);
hash_lset* get_lset_pool_set(pool_set* set);
void put_lset_pool_set(pool_set* set, hash_lset* h);
pair_lset* get_pair_pool_set(pool_set* set);
void put_pair_pool_set(pool_set* set, pair_lset* p);
hash_long* get_hash_long_pool_set(pool_set* set);
void put_hash_long_pool_set(pool_set* set, hash_long* h);
int_stack* get_int_stack_pool_set(pool_set* set);
void put_int_stack_pool_set(pool_set* set, int_stack* s);

FSOBJECT* get_fso_token_context(token_context* c, uint32_t bands, alph_o** alphabets);
void put_fso_token_context(token_context* c, FSOBJECT* fso);
d_string* get_string_token_context(token_context* c);
void put_string_token_context(token_context* c, d_string* s);
d_int* get_int_token_context(token_context* c);
void put_int_token_context(token_context* c, d_int* a);
plmr* get_plmr_token_context(token_context* c);
void put_plmr_token_context(token_context* c, plmr* p);
hash_lset* get_lset_token_context(token_context* c);
void put_lset_token_context(token_context* c, hash_lset* h);
pair_lset* get_pair_token_context(token_context* c);
void put_pair_token_context(token_context* c, pair_lset* p);
hash_long* get_hash_long_token_context(token_context* c);
void put_hash_long_token_context(token_context* c, hash_long* h);
int_stack* get_int_stack_token_context(token_context* c);
void put_int_stack_token_context(token_context* c, int_stack* s);
sentence* get_sentence_token_context(token_context* c, tokenizer_o* tokenizer);
void put_sentence_token_context(token_context* c, sentence* s);
