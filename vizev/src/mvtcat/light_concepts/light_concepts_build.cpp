// The word callbacks of the light-concepts builder's compile step.
#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvtcat/light_concepts/light_concepts_builder.h"

namespace {

light_concepts_builder* as_builder(void* p) { return static_cast<light_concepts_builder*>(p); }

// The word numbered w (the empty text for a number beyond the list).
const char* word(const light_concepts_builder* b, int32_t w) {
  return get_d_strings(nullptr, b->words, static_cast<uint32_t>(w));
}

int sign(int v) { return (v > 0) - (v < 0); }

// The flag byte of position i of a one-byte-per-position string (0 beyond).
char flag_at(const d_string* flags, uint32_t i) {
  return flags != nullptr && i < flags->capacity ? flags->buf[i] : 0;
}

void swap_entries(d_int* order, uint32_t i, uint32_t j) {
  int32_t a = get_d_int(order, i);
  set_d_int(order, i, get_d_int(order, j));
  set_d_int(order, j, a);
}

// Skips positions whose flag is not 1; the found position or word_count.
uint32_t next_flagged(const light_concepts_builder* b, const d_string* flags, uint32_t position) {
  while (position < b->word_count && flag_at(flags, position) != 1) position++;
  return position;
}

}  // namespace

int compare_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  const light_concepts_builder* b = as_builder(builder);
  const char* a = word(b, get_d_int(b->forward_order, i));
  const char* c = word(b, get_d_int(b->forward_order, j));
  // strcmp compares as unsigned bytes, and a prefix sorts first.
  return sign(std::strcmp(a, c));
}

void swap_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  swap_entries(as_builder(builder)->forward_order, i, j);
}

int compare_reversed_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  const light_concepts_builder* b = as_builder(builder);
  int32_t wa = get_d_int(b->reverse_order, i);
  int32_t wb = get_d_int(b->reverse_order, j);
  const unsigned char* a = reinterpret_cast<const unsigned char*>(word(b, wa));
  const unsigned char* c = reinterpret_cast<const unsigned char*>(word(b, wb));
  size_t la = std::strlen(reinterpret_cast<const char*>(a));
  size_t lc = std::strlen(reinterpret_cast<const char*>(c));
  while (la > 0 && lc > 0) {
    unsigned char x = a[--la], y = c[--lc];
    if (x != y) return x < y ? -1 : 1;
  }
  if (la > 0) return 1;  // c is a suffix of a
  if (lc > 0) return -1;
  uint32_t ca = static_cast<uint32_t>(get_d_int(b->concept_of_word, static_cast<uint32_t>(wa)));
  uint32_t cb = static_cast<uint32_t>(get_d_int(b->concept_of_word, static_cast<uint32_t>(wb)));
  return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

void swap_reversed_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  swap_entries(as_builder(builder)->reverse_order, i, j);
}

const char* next_word_light_concepts_builder(uint32_t* position, uint32_t* value, void* builder) {
  const light_concepts_builder* b = as_builder(builder);
  uint32_t found = next_flagged(b, b->forward_first, *position);
  *position = found;
  if (found >= b->word_count) return nullptr;
  *value = 5;
  *position = found + 1;
  return word(b, get_d_int(b->forward_order, found));
}

const char* next_reversed_word_light_concepts_builder(uint32_t* position, uint32_t* value,
                                                      void* builder) {
  light_concepts_builder* b = as_builder(builder);
  uint32_t found = next_flagged(b, b->reverse_first, *position);
  *position = found;
  if (found >= b->word_count) return nullptr;
  int32_t w = get_d_int(b->reverse_order, found);
  *value = static_cast<uint32_t>(get_d_int(b->set_of_word, static_cast<uint32_t>(w)));
  const char* text = word(b, w);
  if (!reverse_copy_cstr_d_string(b->reversed_text, text)) return nullptr;
  size_t n = std::strlen(text);
  if (b->reversed_text->capacity <= n) return nullptr;
  b->reversed_text->buf[n] = 0;
  b->reversed_text->length = n;
  *position = found + 1;
  return b->reversed_text->buf;
}

void set_tokenizer_light_concepts_builder(light_concepts_builder* builder, tokenizer_o* tokenizer) {
  builder->tokenizer = tokenizer;
  if (tokenizer != nullptr) ++*reinterpret_cast<int32_t*>(tokenizer);
}
