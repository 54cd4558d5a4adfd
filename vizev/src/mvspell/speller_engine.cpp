/*
 * Keeps one transition cursor and one folding buffer between calls, so that adding many words to
 * the same automaton makes a single cursor. The cursor and the reference to its automaton are
 * taken and dropped together.
 */
#include "mvspell/speller_engine.h"

#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/ref_count.h"

namespace {

void release_cursor(speller_engine* e) {
  // The cursor is freed through its automaton, so this must come before the reference is released,
  // which may destroy that automaton.
  if (e->cursor != nullptr) e->cursor_fso->freeTransX(e->cursor_fso, e->cursor);
  e->cursor = nullptr;
  free_fso(e->cursor_fso);
  e->cursor_fso = nullptr;
}

}  // namespace

speller_engine* new_speller_engine() {
  auto* e = static_cast<speller_engine*>(mem_calloc(sizeof(speller_engine)));
  if (e == nullptr) return nullptr;
  e->reserved = 100000000u;
  e->buffer = new_d_string(100);
  if (e->buffer == nullptr) {
    mem_free(e);
    return nullptr;
  }
  return e;
}

void free_parts_speller_engine(speller_engine* e) {
  if (e == nullptr) return;
  free_d_string(e->buffer);
  release_cursor(e);
  mem_free(e);
}

void free_speller_engine(speller_engine* e, int32_t owner) {
  if (e != nullptr && ref_release_shared(e->refcount, e->owner, owner))
    free_parts_speller_engine(e);
}

int assert_speller_engine(const speller_engine*) { return 1; }

uint64_t display_memory_speller_engine(FILE* stream, const speller_engine* e) {
  const uint64_t size = sizeof(speller_engine) + size_d_string_image(e->buffer);
  std::fprintf(stream, "SPELLER ENGINE SIZE: %d\n", static_cast<int>(size));
  return std::ferror(stream) ? 0 : size;
}

void* cursor_speller_engine(speller_engine* e, FSOBJECT* f) {
  if (e->cursor_fso == f && e->cursor != nullptr) return e->cursor;
  release_cursor(e);
  e->cursor = f->getTransX(f);
  // After a failure the record holds neither cursor nor automaton, and the next call tries again.
  if (e->cursor == nullptr) return nullptr;
  e->cursor_fso = f;
  ref_take_unowned(f->refcount, f->owner);
  return e->cursor;
}
