// Pool sets and token contexts: the member pools and their forwarding
// operations.
#include "mvtkzo/pool_set.h"

#include "mvdt/object_pool.h"
#include "mvdt/object_pool_set.h"
#include "mvfs/fso_pool.h"
#include "mvstd/mem.h"
#include "mvtkzo/sentence.h"

namespace {

// Releases the eight pools both bundle types share, with owner 0 whatever owner the caller was
// given. The sentence pool of a token_context is not among them.
void free_members(pool_set* s) {
  free_fso_pool(s->fso_pool, 0);
  free_d_string_pool(s->string_pool, 0);
  free_d_int_pool(s->int_pool, 0);
  free_plmr_pool(s->plmr_pool, 0);
  free_hash_lset_pool(s->lset_pool, 0);
  free_pair_lset_pool(s->pair_pool, 0);
  free_hash_long_pool(s->hash_long_pool, 0);
  free_int_stack_pool(s->int_stack_pool, 0);
}

// Creates all eight pools before testing them, so a failure can leave made pools beside null
// fields; the caller must then run free_members and free the record.
bool make_members(pool_set* s) {
  s->fso_pool = new_fso_pool();
  s->string_pool = new_d_string_pool();
  s->int_pool = new_d_int_pool();
  s->plmr_pool = new_plmr_pool();
  s->lset_pool = new_hash_lset_pool();
  s->pair_pool = new_pair_lset_pool();
  s->hash_long_pool = new_hash_long_pool();
  s->int_stack_pool = new_int_stack_pool();
  return s->fso_pool && s->string_pool && s->int_pool && s->plmr_pool && s->lset_pool &&
         s->pair_pool && s->hash_long_pool && s->int_stack_pool;
}

}  // namespace

pool_set* new_pool_set() {
  // Zeroed memory means refcount 0 and owner 0, so without further references the first
  // free_pool_set call frees the bundle, whichever owner it names.
  auto* s = static_cast<pool_set*>(mem_calloc(sizeof(pool_set)));
  if (s == nullptr) return nullptr;
  if (!make_members(s)) {
    free_members(s);
    mem_free(s);
    return nullptr;
  }
  return s;
}

token_context* new_token_context() {
  auto* c = static_cast<token_context*>(mem_calloc(sizeof(token_context)));
  if (c == nullptr) return nullptr;
  // The sentence pool comes last. If either step fails there is none to release, so free_members
  // covers everything made so far.
  if (!make_members(c) || (c->sentence_pool = new_sentence_pool()) == nullptr) {
    free_members(c);
    mem_free(c);
    return nullptr;
  }
  return c;
}

// The owner counts only while refcount is above 1: from 2, a matching owner leaves 1 and a wrong
// one changes nothing. The next call at 1 frees the bundle without looking at the owner.
void free_pool_set(pool_set* s, int32_t owner) {
  if (s == nullptr) return;
  if (s->refcount > 1) {
    if (s->owner == owner) --s->refcount;
    return;
  }
  free_members(s);
  mem_free(s);
}

// A token_context must be freed here and not through free_pool_set, which would free the record
// without releasing its sentence pool.
void free_token_context(token_context* c, int32_t owner) {
  if (c == nullptr) return;
  if (c->refcount > 1) {
    if (c->owner == owner) --c->refcount;
    return;
  }
  free_members(c);
  // The sentence pool gets the caller's owner, but compares it only when its own refcount is above
  // 1.
  free_sentence_pool(c->sentence_pool, owner);
  mem_free(c);
}

// Inspects nothing: the answer is 1 for every argument, null included.
int check_token_context(const token_context*) { return 1; }

// The automaton has to go back to the same bundle through put_fso_pool_set, since each bundle has
// its own fso_pool.
FSOBJECT* get_fso_pool_set(pool_set* s, uint32_t bands, alph_o** alphabets) {
  return get_fso_pool(s->fso_pool, bands, alphabets);
}
void put_fso_pool_set(pool_set* s, FSOBJECT* fso) { release_fso_pool(s->fso_pool, fso); }
// Cursors have no pool field of their own: they come from fso_pool, for the automaton given, and
// return there through put_cursor_pool_set.
void* get_cursor_pool_set(pool_set* s, FSOBJECT* fso) {
  return get_trans_buffer_fso_pool(s->fso_pool, fso);
}
void put_cursor_pool_set(pool_set* s, void* cursor) {
  release_trans_buffer_fso_pool(s->fso_pool, cursor);
}
// From here to the stacks every pool field has the same type, object_pool*, so the compiler cannot
// catch a wrong one. Each get and put pair must name the same field.
d_string* get_string_pool_set(pool_set* s) { return get_d_string_from_pool(s->string_pool); }
void put_string_pool_set(pool_set* s, d_string* x) { put_back_d_string_to_pool(s->string_pool, x); }
d_int* get_int_pool_set(pool_set* s) { return get_d_int_from_pool(s->int_pool); }
void put_int_pool_set(pool_set* s, d_int* x) { put_back_d_int_to_pool(s->int_pool, x); }
plmr* get_plmr_pool_set(pool_set* s) { return get_plmr_from_pool(s->plmr_pool); }
void put_plmr_pool_set(pool_set* s, plmr* x) { put_back_plmr_to_pool(s->plmr_pool, x); }
hash_lset* get_lset_pool_set(pool_set* s) { return get_hash_lset_from_pool(s->lset_pool); }
void put_lset_pool_set(pool_set* s, hash_lset* x) { put_back_hash_lset_to_pool(s->lset_pool, x); }
pair_lset* get_pair_pool_set(pool_set* s) { return get_pair_lset_from_pool(s->pair_pool); }
void put_pair_pool_set(pool_set* s, pair_lset* x) { put_back_pair_lset_to_pool(s->pair_pool, x); }
hash_long* get_hash_long_pool_set(pool_set* s) {
  return get_hash_long_from_pool(s->hash_long_pool);
}
void put_hash_long_pool_set(pool_set* s, hash_long* x) {
  put_back_hash_long_to_pool(s->hash_long_pool, x);
}
int_stack* get_int_stack_pool_set(pool_set* s) {
  return get_int_stack_from_pool(s->int_stack_pool);
}
void put_int_stack_pool_set(pool_set* s, int_stack* x) {
  put_back_int_stack_to_pool(s->int_stack_pool, x);
}

// A token_context derives from pool_set, so these calls pass it on as its base. There is no cursor
// pair in this group; get_cursor_pool_set accepts a context directly.
FSOBJECT* get_fso_token_context(token_context* c, uint32_t bands, alph_o** alphabets) {
  return get_fso_pool_set(c, bands, alphabets);
}
void put_fso_token_context(token_context* c, FSOBJECT* fso) { put_fso_pool_set(c, fso); }
d_string* get_string_token_context(token_context* c) { return get_string_pool_set(c); }
void put_string_token_context(token_context* c, d_string* x) { put_string_pool_set(c, x); }
d_int* get_int_token_context(token_context* c) { return get_int_pool_set(c); }
void put_int_token_context(token_context* c, d_int* x) { put_int_pool_set(c, x); }
plmr* get_plmr_token_context(token_context* c) { return get_plmr_pool_set(c); }
void put_plmr_token_context(token_context* c, plmr* x) { put_plmr_pool_set(c, x); }
hash_lset* get_lset_token_context(token_context* c) { return get_lset_pool_set(c); }
void put_lset_token_context(token_context* c, hash_lset* x) { put_lset_pool_set(c, x); }
pair_lset* get_pair_token_context(token_context* c) { return get_pair_pool_set(c); }
void put_pair_token_context(token_context* c, pair_lset* x) { put_pair_pool_set(c, x); }
hash_long* get_hash_long_token_context(token_context* c) { return get_hash_long_pool_set(c); }
void put_hash_long_token_context(token_context* c, hash_long* x) { put_hash_long_pool_set(c, x); }
int_stack* get_int_stack_token_context(token_context* c) { return get_int_stack_pool_set(c); }
void put_int_stack_token_context(token_context* c, int_stack* x) { put_int_stack_pool_set(c, x); }
// The sentence pool lies outside the shared base, so it is called directly. The tokenizer acts as
// a key: a returned sentence is handed out again only for the tokenizer it was first requested
// with.
sentence* get_sentence_token_context(token_context* c, tokenizer_o* tokenizer) {
  return get_sentence_pool(c->sentence_pool, tokenizer);
}
void put_sentence_token_context(token_context* c, sentence* s) {
  put_sentence_pool(c->sentence_pool, s);
}
