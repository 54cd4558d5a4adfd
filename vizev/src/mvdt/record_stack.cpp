// record_stack: a stack of fixed-size records in a d_string.
#include "mvdt/record_stack.h"

#include <cstring>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

// Keeps fixed-size records end to end in one d_string, copying them in on push and out on pop, top
// and peek. The fields count and used move together, so used is always the offset where the next
// record goes. The heap constructor is the pool constructor with a null pool.
record_stack* new_record_stack(uint32_t buffer_bytes, uint32_t record_size) {
  return new_record_stack_in_plmr(buffer_bytes, record_size, nullptr);
}

record_stack* new_record_stack_in_plmr(uint32_t buffer_bytes, uint32_t record_size, plmr* pool) {
  if (record_size == 0) return nullptr;
  auto* s = static_cast<record_stack*>(pool ? plmr_alloc(pool, sizeof(record_stack))
                                            : mem_alloc(sizeof(record_stack)));
  if (!s) return nullptr;
  s->buffer = new_d_string_in_plmr(buffer_bytes ? buffer_bytes : 1, pool);
  s->record_size = record_size;
  s->count = 0;
  s->used = 0;
  if (!s->buffer) {
    // A record taken from a pool is not freed singly; it stays there until the pool goes.
    if (!pool) mem_free(s);
    return nullptr;
  }
  return s;
}

uint32_t push_record_stack(record_stack* s, const void* record) {
  // The sum is taken in 64 bits so that it cannot wrap before the check that it still fits the
  // 32-bit used field.
  const uint64_t need = uint64_t{s->used} + s->record_size;
  if (need > UINT32_MAX) return s->count;
  if (s->buffer->capacity < need && !resize_d_string(s->buffer, need)) return s->count;
  std::memcpy(s->buffer->buf + s->used, record, s->record_size);
  s->used += s->record_size;
  return ++s->count;
}

void* pop_record_stack(void* out, record_stack* s) {
  if (s->count == 0) return nullptr;
  // Lowering used first makes it the offset of the removed record: with 8-byte records and used
  // 24, the copy starts at 16.
  s->used -= s->record_size;
  s->count--;
  std::memcpy(out, s->buffer->buf + s->used, s->record_size);
  return out;
}

void* top_record_stack(void* out, const record_stack* s) {
  if (s->count == 0) return nullptr;
  std::memcpy(out, s->buffer->buf + s->used - s->record_size, s->record_size);
  return out;
}

void set_top_record_stack(record_stack* s, const void* record) {
  if (s->count) std::memcpy(s->buffer->buf + s->used - s->record_size, record, s->record_size);
}

void* peek_record_stack(void* out, const record_stack* s, uint32_t i) {
  if (i >= s->count) return nullptr;
  // Counts back from the top: with 3 records, i = 1 gives record 1, at offset record_size. The
  // product is 64-bit, so it does not wrap.
  std::memcpy(out, s->buffer->buf + uint64_t{s->count - 1 - i} * s->record_size, s->record_size);
  return out;
}

int is_empty_record_stack(const record_stack* s) { return s->count == 0; }
uint32_t depth_record_stack(const record_stack* s) { return s->count; }

void clear_record_stack(record_stack* s) {
  s->count = 0;
  s->used = 0;
}

void free_record_stack(record_stack* s) {
  if (!s) return;
  // The record has no pool field of its own, so the buffer's pool tells whether both came from a
  // pool.
  if (s->buffer->pool) return;  // lives and dies with its pool
  free_d_string(s->buffer);
  mem_free(s);
}
