/*
 * Walks a finite-state object by keeping the current path as two parallel stacks: the states
 * passed through and the transition buffers between them, with depth marking the top. A first call
 * resets depth to 0 and descends along first transitions to a path end. A next call tries to
 * extend that path, then backs up through the saved buffers to a transition with a sibling and
 * descends again. The text and label functions read the same buffers, so they describe the path
 * left by the latest first or next call. A first call must precede next calls, which need the same
 * object and target.
 */
#include "mvfs/tr_lt113_paths.h"

#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

tr_lt113_paths* new_tr_lt113_paths(uint32_t capacity, FSOBJECT* fso) {
  auto* p = static_cast<tr_lt113_paths*>(mem_calloc(sizeof(tr_lt113_paths)));
  if (p == nullptr) return nullptr;
  p->handle_size = fso->sizeTransX(fso);
  // One entry more than capacity, because a path of k transitions passes through k + 1 states.
  p->states = static_cast<uint32_t*>(mem_calloc((uint64_t{capacity} + 1) * sizeof(uint32_t)));
  p->trans = static_cast<uint8_t*>(mem_calloc((uint64_t{capacity} + 1) * p->handle_size));
  if (p->states == nullptr || p->trans == nullptr) {
    mem_free(p->states);
    mem_free(p->trans);
    mem_free(p);
    return nullptr;
  }
  p->capacity = capacity;
  return p;
}

void free_tr_lt113_paths(tr_lt113_paths* p, int32_t owner) {
  if (p == nullptr) return;
  // The last reference frees the stacks whatever owner is passed; the owner matters only while the
  // count is 2 or more.
  if (p->refcount < 2) {
    mem_free(p->states);
    mem_free(p->trans);
    mem_free(p);
  } else if (owner == p->owner) {
    ref_drop(p->refcount);
  }
}

int grow_tr_lt113_paths(tr_lt113_paths* p, uint32_t n) {
  if (p->capacity >= n) return 1;
  // The 30 spare entries keep growth rare: at capacity 10, a request for 11 gives capacity 41 and
  // room for 42 entries. Both new arrays exist before the old ones are freed, so a failure leaves
  // the path intact.
  uint64_t cap = uint64_t{n} + 30;
  auto* s = static_cast<uint32_t*>(mem_calloc((cap + 1) * sizeof(uint32_t)));
  auto* t = static_cast<uint8_t*>(mem_calloc((cap + 1) * p->handle_size));
  if (s == nullptr || t == nullptr) {
    mem_free(s);
    mem_free(t);
    return 0;
  }
  std::memcpy(s, p->states, (uint64_t{p->capacity} + 1) * sizeof(uint32_t));
  std::memcpy(t, p->trans, (uint64_t{p->capacity} + 1) * p->handle_size);
  mem_free(p->states);
  mem_free(p->trans);
  p->states = s;
  p->trans = t;
  p->capacity = static_cast<uint32_t>(cap);
  return 1;
}

void* trans_tr_lt113_paths(tr_lt113_paths* p, uint32_t k) {
  return p->trans + uint64_t{k} * p->handle_size;
}

namespace {

// Without a target, a nonzero state type ends the path; with one, reaching that state does,
// whether or not it is final.
bool path_ends(FSOBJECT* f, uint32_t s, uint32_t target) {
  return target == MV_NONE ? f->stateType(f, s) != 0 : s == target;
}

uint32_t end_value(FSOBJECT* f, uint32_t s, uint32_t target) {
  return target == MV_NONE ? f->stateType(f, s) : 0;
}

// Extends the path from its last state along first transitions until a path
// end; MV_NONE on a dead end.
uint32_t descend(tr_lt113_paths* p, FSOBJECT* f, uint32_t target) {
  for (;;) {
    uint32_t s = p->states[p->depth];
    // Growth comes before taking the buffer address, since it moves the buffers and makes earlier
    // addresses stale.
    if (p->depth + 1 > p->capacity && !grow_tr_lt113_paths(p, p->depth + 1)) return MV_NONE;
    void* buf = trans_tr_lt113_paths(p, p->depth);
    if (f->firstTransX(f, buf, s) == nullptr) return MV_NONE;
    uint32_t a = f->arrStateX(f, buf);
    ++p->depth;
    p->states[p->depth] = a;
    if (path_ends(f, a, target)) return end_value(f, a, target);
  }
}

uint32_t first_path(tr_lt113_paths* p, FSOBJECT* f, uint32_t state, uint32_t target) {
  p->depth = 0;
  p->states[0] = state;
  return descend(p, f, target);
}

uint32_t next_path(tr_lt113_paths* p, FSOBJECT* f, uint32_t target) {
  // Depth 0 means the walk is exhausted, so further calls keep returning MV_NONE.
  if (p->depth == 0) return MV_NONE;
  // 1. Extend from the end of the current path when it goes on.
  {
    uint32_t s = p->states[p->depth];
    if (p->depth + 1 > p->capacity && !grow_tr_lt113_paths(p, p->depth + 1)) return MV_NONE;
    void* probe = trans_tr_lt113_paths(p, p->depth);
    if (f->firstTransX(f, probe, s) != nullptr) {
      uint32_t v = descend(p, f, target);
      if (v != MV_NONE) return v;
      // A dead end below: fall through to backtracking from there.
    }
  }
  // 2. Back up to the deepest transition with a next sibling.
  while (p->depth > 0) {
    // Buffer depth - 1 holds the transition into states[depth]. Advancing it replaces just that
    // top state, since the states below are still on the path.
    void* buf = trans_tr_lt113_paths(p, p->depth - 1);
    if (f->nextTransX(f, buf) != nullptr) {
      uint32_t a = f->arrStateX(f, buf);
      p->states[p->depth] = a;
      if (path_ends(f, a, target)) return end_value(f, a, target);
      uint32_t v = descend(p, f, target);
      if (v != MV_NONE) return v;
      continue;  // dead end: keep backtracking from the new depth
    }
    --p->depth;
  }
  return MV_NONE;
}

}  // namespace

uint32_t first_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* f, uint32_t state) {
  return first_path(p, f, state, MV_NONE);
}
uint32_t next_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* f) { return next_path(p, f, MV_NONE); }
uint32_t first_to_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* f, uint32_t state, uint32_t target) {
  return first_path(p, f, state, target);
}
uint32_t next_to_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* f, uint32_t target) {
  return next_path(p, f, target);
}

int dstring_of_tr_lt113_paths(d_string* out, d_string* scratch, tr_lt113_paths* p, FSOBJECT* f,
                              const char* band_separator, const char* transition_end) {
  clear_d_string(out);
  uint32_t dim = f->spaceDim(f);
  alph_o* a0 = f->getAlph(f, 0);
  if (dim == 1 && (a0 == nullptr || a0->tag == ALPH_TAG_CHAR)) {
    uint32_t eps = f->props(f)->epsilon[0];
    for (uint32_t k = 0; k < p->depth; ++k) {
      uint32_t l = f->labelX(f, trans_tr_lt113_paths(p, k), 0);
      if (l == eps) continue;
      char c = static_cast<char>(l);
      cat_bytes_d_string(out, &c, 1);
    }
    return 1;
  }
  // a0 is not null here: a single band without an alphabet has already returned above.
  if (dim == 1 && a0->tag == ALPH_TAG_INT) {
    int32_t sum = 0;
    for (uint32_t k = 0; k < p->depth; ++k)
      sum += static_cast<int32_t>(f->labelX(f, trans_tr_lt113_paths(p, k), 0));
    printf_d_string(out, "%d", sum);
    return 1;
  }
  for (uint32_t k = 0; k < p->depth; ++k)
    for (uint32_t b = 0; b < dim; ++b) {
      alph_o* a = f->getAlph(f, b);
      uint32_t l = f->labelX(f, trans_tr_lt113_paths(p, k), b);
      // Clearing the scratch makes a band without an alphabet add empty text, not the previous
      // band's.
      clear_d_string(scratch);
      if (a != nullptr) a->string_of_id(a, scratch, l);
      cat_bytes_d_string(out, get_d_string(scratch), length_d_string(scratch));
      // With separator ":" and end " ", a transition with texts a and b gives "a:b ".
      cat_cstr_d_string(out, b + 1 < dim ? band_separator : transition_end);
    }
  return 1;
}

int ints_of_tr_lt113_paths(d_int* values, tr_lt113_paths* p, uint32_t band, FSOBJECT* f) {
  // The extra entry holds the MV_END terminator, so an empty path still yields one value.
  if (!ensure_d_int(values, p->depth + 1)) return 0;
  for (uint32_t k = 0; k < p->depth; ++k)
    values->data[k] = static_cast<int32_t>(f->labelX(f, trans_tr_lt113_paths(p, k), band));
  values->data[p->depth] = static_cast<int32_t>(MV_END);
  return 1;
}
