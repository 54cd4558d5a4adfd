// Term records and their texts in the host pool.
#include <cstring>

#include "binding.h"
#include "textfront_internal.h"

namespace textfront_detail {

namespace {
constexpr uint32_t kPoolZeroed = 0x2002;
}

term_record* new_term() {
  return static_cast<term_record*>(qelmod::host_pool_alloc(sizeof(term_record), kPoolZeroed));
}

char* copy_text(const char* text, int32_t n) {
  if (n < 0) n = 0;
  char* p = static_cast<char*>(qelmod::host_pool_alloc(static_cast<uint64_t>(n) + 1, kPoolZeroed));
  if (!p) return nullptr;
  if (n > 0) memcpy(p, text, static_cast<size_t>(n));
  p[n] = 0;
  return p;
}

void free_text(char* text, int32_t n) {
  if (text) qelmod::host_pool_free(text, static_cast<uint64_t>(n < 0 ? 0 : n) + 1);
}

int32_t cut_length(const char* text, int32_t length) {
  if (length <= kCut) return length;
  int32_t n = kCut;
  // Byte n starts the character that would be split: a continuation byte
  // there means the cut falls inside a character; back up to its lead byte.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

bool set_term(term_record* t, const char* text, int32_t n) {
  t->term = copy_text(text, n);
  t->term_length = t->term ? n : 0;
  return t->term != nullptr;
}

bool set_parent(term_record* t, const char* text, int32_t n) {
  t->parent = copy_text(text, n);
  t->parent_length = t->parent ? n : 0;
  return t->parent != nullptr;
}

void role_map(pos_map_callback map, uint32_t flags, term_record* t, const char* tag) {
  t->role_length = static_cast<int32_t>(strlen(tag));
  if (!map || map(flags, t, tag) != 0) {
    t->role = nullptr;
    t->role_length = -1;
  }
}

}  // namespace textfront_detail

uint32_t textfront_free_terms(term_record* list) {
  using textfront_detail::free_text;
  while (list) {
    term_record* next = list->next;
    free_text(list->role, list->role_length);
    free_text(list->term, list->term_length);
    free_text(list->parent, list->parent_length);
    free_text(list->role2, list->role2_length);
    free_text(list->term2, list->term2_length);
    free_text(list->parent2, list->parent2_length);
    qelmod::host_pool_free(list, sizeof(term_record));
    list = next;
  }
  return 0;
}
