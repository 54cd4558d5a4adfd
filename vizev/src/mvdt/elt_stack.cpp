// elt_stack: a stack of fixed-size elements over a do_tab.
#include "mvdt/elt_stack.h"

#include <cstring>

#include "mvstd/base.h"
#include "mvstd/do_tab.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

elt_stack* new_elt_stack(uint32_t element_size) {
  if (element_size == 0) return nullptr;
  auto* s = static_cast<elt_stack*>(mem_alloc(sizeof(elt_stack)));
  if (!s) return nullptr;
  s->elements = new_do_tab(10, element_size);
  s->count = 0;
  s->element_size = element_size;
  if (!s->elements) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

uint32_t push_elt_stack(elt_stack* s, const void* element, uint32_t size) {
  if (size != s->element_size) {
    mv_fatal("elt size mismatch");
    return s->count;
  }
  if (!set_do_tab(s->elements, s->count, element, size)) return s->count;
  return ++s->count;
}

uint32_t pop_elt_stack(void* out, uint32_t size, elt_stack* s) {
  if (size != s->element_size) {
    mv_fatal("elt size mismatch");
    return MV_NONE;
  }
  if (s->count == 0) return MV_NONE;
  s->count--;
  std::memcpy(out, get_do_tab(s->elements, s->count), size);
  return s->count;
}

void free_elt_stack(elt_stack* s) {
  if (!s) return;
  free_do_tab(s->elements);
  mem_free(s);
}
