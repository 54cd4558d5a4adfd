// One implementation of the stacks kept in a growable array (int_stack over
// a d_int, ptr_stack over a d_ptr). Entries below the depth are in use; the
// top is entry depth - 1; an empty stack answers the description's `empty`
// value. A full array grows through the array's own resize rule to at least
// depth + 100. A stack made in a plmr lives and dies with the pool.
//
// Each stack type describes itself once (stack record, array, element, the
// array's functions) and its C functions call these steps. Internal to the
// stack sources.
#pragma once

#include <cstdint>

#include "mvstd/mem.h"
#include "mvstd/plmr.h"

namespace mvdt_detail {

template <class D>
struct array_stack {
  using S = typename D::stack;
  using T = typename D::element;

  static S* make(uint32_t capacity, plmr* pool) {
    auto* s = static_cast<S*>(pool ? plmr_alloc(pool, sizeof(S)) : mem_alloc(sizeof(S)));
    if (!s) return nullptr;
    s->values = D::new_array(capacity, pool);
    s->depth = 0;
    if (!s->values) {
      if (!pool) mem_free(s);
      return nullptr;
    }
    return s;
  }

  // The new depth; the old one when the array cannot grow.
  static uint32_t push(S* s, T value) {
    if (s->depth + 1 > s->values->capacity && !D::resize(s->values, s->depth + 100))
      return s->depth;
    s->values->data[s->depth++] = value;
    return s->depth;
  }

  static T pop(S* s) { return s->depth ? s->values->data[--s->depth] : D::empty; }
  static T top(const S* s) { return s->depth ? s->values->data[s->depth - 1] : D::empty; }

  static void set_top(S* s, T value) {
    if (s->depth) s->values->data[s->depth - 1] = value;
  }

  static T peek(const S* s, uint32_t i) {
    return i < s->depth ? s->values->data[s->depth - 1 - i] : D::empty;
  }

  static void release(S* s) {
    if (!s) return;
    if (s->values->pool) return;  // lives and dies with its pool
    D::free_array(s->values);
    mem_free(s);
  }
};

}  // namespace mvdt_detail
