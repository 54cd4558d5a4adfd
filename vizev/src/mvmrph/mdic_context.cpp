// The lookup work context: pools of scratch objects and the compound queue.
#include "mvmrph/mdic_context.h"

#include <new>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_alph.h"
#include "mvdt/hash_lset.h"
#include "mvdt/heap.h"
#include "mvfs/fso_pool.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtkzo/sentence.h"

namespace {

// Objects in creation order with their lent flags; first-free reuse.
template <class T, T* (*make)(uint32_t), void (*release)(T*)>
struct pool {
  // items and lent run in parallel: index i in both describes the same object, so they must grow
  // together.
  std::vector<T*> items;
  std::vector<bool> lent;
  // Objects still on loan are released as well, so no borrowed pointer may be used after the
  // context ends.
  ~pool() {
    for (T* t : items) release(t);
  }
  T* get() {
    for (size_t i = 0; i < items.size(); ++i)
      if (!lent[i]) {
        lent[i] = true;
        return items[i];
      }
    // Reached only when every object is on loan. A failed make leaves the pool unchanged.
    T* t = make(100);
    if (t == nullptr) return nullptr;
    items.push_back(t);
    lent.push_back(true);
    return t;
  }
  // The result tells the caller whether the object was on loan from this pool. A foreign object or
  // a second put gives false, and the put functions for strings and sets then leave it uncleared.
  bool put(T* t) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == t && lent[i]) {
        lent[i] = false;
        return true;
      }
    return false;
  }
};

d_string* make_string(uint32_t n) { return new_d_string(n); }
hash_lset* make_lset(uint32_t n) { return new_hash_lset(n, n); }

// A cached hash alphabet: the alphabet it copies, the copy, lent or not.
struct hash_alph_entry {
  // Compared by address, so two equal alphabets at different addresses get separate copies.
  alph_o* key;
  alph_o* copy;
  bool lent;
};

}  // namespace

struct mdic_context {
  uint32_t refcount = 0;
  int32_t owner = 0;
  pool<d_string, make_string, free_d_string> strings;
  pool<d_int, new_d_int, free_d_int> ints;
  pool<d_ptr, new_d_ptr, free_d_ptr> ptrs;
  pool<hash_lset, make_lset, free_hash_lset> lsets;
  fso_pool* automata = nullptr;
  at_lt44_builder_pool* builders = nullptr;
  sentence_pool* sentences = nullptr;
  std::vector<hash_alph_entry> hash_alphs;
  heap* compound_heap = nullptr;
  // This also runs on a context whose construction stopped halfway, so the pool pointers can be
  // null here; compound_heap is null until the first analysis. The string, array and set pools
  // release their objects after this body, through their own destructors.
  ~mdic_context() {
    free_heap(compound_heap);
    for (hash_alph_entry& e : hash_alphs) e.copy->release(e.copy, 0);
    free_sentence_pool(sentences, 0);
    free_at_lt44_builder_pool(builders, 0);
    free_fso_pool(automata, 0);
  }
};

mdic_context* new_mdic_context() {
  void* block = mem_calloc(sizeof(mdic_context));
  if (block == nullptr) return nullptr;
  // The members have constructors, so the raw block needs placement new. For the same reason it is
  // ended by an explicit destructor call followed by mem_free, never by delete.
  auto* c = new (block) mdic_context();
  c->automata = new_fso_pool();
  c->builders = new_at_lt44_builder_pool();
  c->sentences = new_sentence_pool();
  if (c->automata == nullptr || c->builders == nullptr || c->sentences == nullptr) {
    c->~mdic_context();
    mem_free(c);
    return nullptr;
  }
  return c;
}

void free_mdic_context(mdic_context* c, int32_t owner) {
  if (c == nullptr || c->owner != owner) return;
  // Counts 0 and 1 both fall through to destruction, so a fresh context is freed by a single call.
  if (c->refcount >= 2) {
    --c->refcount;
    return;
  }
  c->~mdic_context();
  mem_free(c);
}

uint32_t* refcount_mdic_context(mdic_context* c) { return &c->refcount; }
int32_t* owner_mdic_context(mdic_context* c) { return &c->owner; }

d_string* get_string_mdic_context(mdic_context* c) { return c->strings.get(); }
void put_string_mdic_context(mdic_context* c, d_string* s) {
  // Cleared only if the pool took it back, so a string from elsewhere or one already returned
  // keeps its text.
  if (c->strings.put(s)) clear_d_string(s);
}
d_int* get_int_mdic_context(mdic_context* c) { return c->ints.get(); }
void put_int_mdic_context(mdic_context* c, d_int* a) { c->ints.put(a); }
d_ptr* get_ptr_mdic_context(mdic_context* c) { return c->ptrs.get(); }
void put_ptr_mdic_context(mdic_context* c, d_ptr* a) { c->ptrs.put(a); }

// record_size and compare take effect only when the queue is created; later calls get the same
// queue whatever they pass, so callers sharing a context must agree on both. There is one queue
// per context, and asking for it again empties it for an earlier user too.
heap* get_compound_heap_mdic_context(mdic_context* c, uint64_t record_size,
                                     int (*compare)(const void*, const void*)) {
  if (c->compound_heap == nullptr) {
    heap* h = static_cast<heap*>(mem_calloc(sizeof(heap)));
    if (h == nullptr) return nullptr;
    if (!new_heap(h, 10000, compare, record_size)) {
      free_heap(h);
      return nullptr;
    }
    // Stored only once fully set up, so after a failure the next call starts afresh.
    c->compound_heap = h;
  }
  clear_heap(c->compound_heap);
  return c->compound_heap;
}

hash_lset* get_lset_mdic_context(mdic_context* c) { return c->lsets.get(); }
void put_lset_mdic_context(mdic_context* c, hash_lset* h) {
  if (c->lsets.put(h)) clear_hash_lset(h);
}

FSOBJECT* get_fso_mdic_context(mdic_context* c, uint32_t bands, alph_o** alphabets) {
  return get_fso_pool(c->automata, bands, alphabets);
}
void put_fso_mdic_context(mdic_context* c, FSOBJECT* fso) { release_fso_pool(c->automata, fso); }

AT_LT44* get_builder_mdic_context(mdic_context* c, alph_o* alphabet) {
  return get_at_lt44_builder_pool(c->builders, alphabet);
}
void put_builder_mdic_context(mdic_context* c, AT_LT44* builder) {
  release_at_lt44_builder_pool(c->builders, builder);
}

sentence* get_sentence_mdic_context(mdic_context* c, tokenizer_o* tokenizer) {
  return get_sentence_pool(c->sentences, tokenizer);
}
void put_sentence_mdic_context(mdic_context* c, sentence* s) { put_sentence_pool(c->sentences, s); }

alph_o* get_hash_alph_mdic_context(mdic_context* c, alph_o* alphabet) {
  for (hash_alph_entry& e : c->hash_alphs) {
    // A copy on loan is skipped even when the alphabet matches, so two borrowers at once get
    // separate copies and do not see each other's added symbols.
    if (e.key != alphabet || e.lent) continue;
    e.lent = true;
    // Symbols added during the last loan are forgotten.
    if (e.copy->tag == ALPH_TAG_HASH_ALPH)
      clear_ext_hash_alph(static_cast<hash_alph*>(e.copy->impl));
    return e.copy;
  }
  alph_o* copy = extendable_copy_alph_o(alphabet);
  if (copy == nullptr) return nullptr;
  // This reference belongs to the context and is given up in its destructor; borrowers return the
  // copy with put_hash_alph_mdic_context and do not release it.
  ++copy->refcount;
  c->hash_alphs.push_back({alphabet, copy, true});
  return copy;
}

void put_hash_alph_mdic_context(mdic_context* c, alph_o* copy) {
  for (hash_alph_entry& e : c->hash_alphs)
    if (e.copy == copy && e.lent) {
      // Only the flag changes. The added symbols stay in the copy until it is lent again.
      e.lent = false;
      return;
    }
}

borrowed_fso::borrowed_fso(mdic_context* c, uint32_t bands, alph_o** alphabets)
    : context(c), f(get_fso_mdic_context(c, bands, alphabets)) {
  // Clearing at the start of the loan gives the borrower an empty automaton. When none could be
  // had, f stays null, operator bool reports it and the destructor returns nothing.
  if (f != nullptr) FSO_clear(f);
}
