// d_record_stack: a stack of records in place over a d_record.
#include "mvdt/d_record_stack.h"

#include <cstring>

#include "mvdt/d_record.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

d_record_stack* new_d_record_stack(uint32_t record_size, uint32_t capacity) {
  return new_d_record_stack_in_plmr(record_size, capacity, nullptr);
}

d_record_stack* new_d_record_stack_in_plmr(uint32_t record_size, uint32_t capacity, plmr* pool) {
  auto* s = static_cast<d_record_stack*>(pool ? plmr_alloc(pool, sizeof(d_record_stack))
                                              : mem_alloc(sizeof(d_record_stack)));
  if (!s) return nullptr;
  s->records = new_d_record_with_plmr(record_size, capacity, pool);
  s->record_size = record_size;
  s->count = 0;
  if (!s->records) {
    if (!pool) mem_free(s);
    return nullptr;
  }
  return s;
}

void push_d_record_stack(d_record_stack* s, const void* record) {
  d_record* r = s->records;
  if (s->count < r->capacity) {
    std::memcpy(r->data + uint64_t{s->count} * r->record_size, record, r->record_size);
  } else if (!set_d_record(r, s->count, record)) {
    return;
  }
  s->count++;
}

void* pop_d_record_stack(d_record_stack* s) {
  if (s->count == 0) return nullptr;
  s->count--;
  return s->records->data + uint64_t{s->count} * s->records->record_size;
}

void* top_d_record_stack(const d_record_stack* s) {
  return s->count ? s->records->data + uint64_t{s->count - 1} * s->records->record_size : nullptr;
}

void* peek_d_record_stack(const d_record_stack* s, uint32_t i) {
  if (i >= s->count) return nullptr;
  return s->records->data + uint64_t{s->count - i - 1} * s->records->record_size;
}

int is_empty_d_record_stack(const d_record_stack* s) { return s->count == 0; }
uint32_t depth_d_record_stack(const d_record_stack* s) { return s->count; }
void clear_d_record_stack(d_record_stack* s) { s->count = 0; }

void free_d_record_stack(d_record_stack* s) {
  if (!s) return;
  if (s->records->pool) return;  // lives and dies with its pool
  free_d_record(s->records);
  mem_free(s);
}
