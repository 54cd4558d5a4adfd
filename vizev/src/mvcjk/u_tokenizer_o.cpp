// The word-segmenter object, its per-text state, the slot callers and the
// shared unit helpers.
#include "mvcjk/u_tokenizer_o.h"

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"

u_tokenizer_o* new_u_tokenizer_o() {
  return static_cast<u_tokenizer_o*>(mem_calloc(sizeof(u_tokenizer_o)));
}

u_tokenizer_o* new_u_tokenizer_o_of(const u_tokenizer_o& kind) {
  u_tokenizer_o* seg = new_u_tokenizer_o();
  if (seg == nullptr) return nullptr;
  *seg = kind;
  seg->refcount = 0;
  seg->owner = 0;
  seg->data = nullptr;
  return seg;
}

u_tokenizer_state* first_token_u_tokenizer_o(u_tokenizer_o* s, u_tokenizer_state* state,
                                             const uint16_t* text) {
  return s->first_token(s, state, text);
}
u_tokenizer_state* next_token_u_tokenizer_o(u_tokenizer_o* s, u_tokenizer_state* state,
                                            const uint16_t* text) {
  return s->next_token(s, state, text);
}
u_tokenizer_state* new_state_u_tokenizer_o(u_tokenizer_o* s) { return s->new_state(s); }
void free_state_u_tokenizer_o(u_tokenizer_o* s, u_tokenizer_state* state, int32_t owner) {
  s->free_state(s, state, owner);
}
void free_u_tokenizer_o(u_tokenizer_o* s, int32_t owner) {
  if (s != nullptr && s->free != nullptr) s->free(s, owner);
}

const uint16_t* get_token_u_tokenizer_state(const u_tokenizer_state* state) {
  return get_d_ustring(state->text);
}
const uint16_t* get_tag_u_tokenizer_state(const u_tokenizer_state* state) {
  return get_d_ustring(state->tag);
}
uint32_t get_start_u_tokenizer_state(const u_tokenizer_state* state) {
  if (state->utf8_mode && state->offset_map != nullptr)
    return static_cast<uint32_t>(get_d_int(state->offset_map, state->start));
  return state->start;
}
uint32_t get_end_u_tokenizer_state(const u_tokenizer_state* state) {
  if (state->utf8_mode && state->offset_map != nullptr)
    return static_cast<uint32_t>(get_d_int(state->offset_map, state->end));
  return state->end;
}
uint32_t get_word_class_u_tokenizer_state(const u_tokenizer_state* state) {
  return state->word_class;
}
int get_class_u_tokenizer_state(d_ustring* destination, const u_tokenizer_state* state) {
  if (state->class_flag == 0) return 0;
  set_units_d_ustring(destination, get_d_ustring(state->class_text),
                      length_d_ustring(state->class_text));
  return 1;
}
const char* get_utf8_text_u_tokenizer_state(const u_tokenizer_state* state) {
  return state->utf8_text != nullptr ? get_d_string(state->utf8_text) : "";
}

u_tokenizer_state* new_u_tokenizer_state() {
  auto* state = static_cast<u_tokenizer_state*>(mem_calloc(sizeof(u_tokenizer_state)));
  if (state == nullptr) return nullptr;
  state->text = new_d_ustring(100);
  state->tag = new_d_ustring(100);
  state->class_text = new_d_ustring(100);
  if (state->text == nullptr || state->tag == nullptr || state->class_text == nullptr) {
    free_u_tokenizer_state(state, 0);
    return nullptr;
  }
  return state;
}

void free_u_tokenizer_state(u_tokenizer_state* state, int32_t owner) {
  if (state == nullptr) return;
  if (state->refcount > 1) {
    if (owner == state->owner) ref_drop(state->refcount);
    return;
  }
  free_d_ustring(state->text);
  free_d_ustring(state->tag);
  free_d_ustring(state->class_text);
  free_d_ustring(state->utf16_form);
  free_d_int(state->offset_map);
  free_d_string(state->utf8_text);
  free_d_string(state->utf8_tag);
  free_d_string(state->utf8_class);
  mem_free(state);
}

void copy_u_tokenizer_state(u_tokenizer_state* destination, const u_tokenizer_state* source) {
  destination->start = source->start;
  destination->end = source->end;
  destination->word_number = source->word_number;
  destination->word_number2 = source->word_number2;
  destination->carried = source->carried;
  destination->scan_position = source->scan_position;
  destination->counter1 = source->counter1;
  destination->counter2 = source->counter2;
  set_units_d_ustring(destination->text, get_d_ustring(source->text),
                      length_d_ustring(source->text));
}

void reset_u_tokenizer_state(u_tokenizer_state* state) {
  state->start = 0;
  state->end = 0;
  state->class_flag = 0;
  state->counter2 = 0;
}

void release_u_tokenizer_o_default(u_tokenizer_o* segmenter, int32_t owner,
                                   void (*free_data)(void* data)) {
  if (segmenter->owner != owner) return;
  if (segmenter->refcount > 1) {
    ref_drop(segmenter->refcount);
    return;
  }
  free_data(segmenter->data);
  mem_free(segmenter);
}

u_tokenizer_state* new_state_with_priv(void* (*new_priv)()) {
  u_tokenizer_state* state = new_u_tokenizer_state();
  if (state == nullptr) return nullptr;
  state->priv = new_priv();
  if (state->priv == nullptr) {
    free_u_tokenizer_state(state, 0);
    return nullptr;
  }
  return state;
}

void free_state_with_priv(u_tokenizer_state* state, int32_t owner,
                          void (*free_priv)(void* priv, int32_t owner)) {
  if (state == nullptr) return;
  free_priv(state->priv, owner);
  state->priv = nullptr;
  free_u_tokenizer_state(state, owner);
}

u_tokenizer_state* new_state_slot_plain(u_tokenizer_o*) { return new_u_tokenizer_state(); }
void free_state_slot_plain(u_tokenizer_o*, u_tokenizer_state* state, int32_t owner) {
  free_u_tokenizer_state(state, owner);
}
void copy_state_slot_plain(u_tokenizer_o*, u_tokenizer_state* destination,
                           const u_tokenizer_state* source) {
  copy_u_tokenizer_state(destination, source);
}

void set_word_u_tokenizer_state(u_tokenizer_state* state, const uint16_t* text, uint32_t n) {
  set_units_d_ustring(state->text, text, n);
}

void set_units_d_ustring(d_ustring* s, const uint16_t* units, uint32_t n) {
  if (!reserve_d_ustring(s, n + 1)) return;
  if (n > 0) std::memmove(s->buf, units, n * sizeof(uint16_t));
  s->buf[n] = 0;
  s->length = n;
}

void set_ascii_d_ustring(d_ustring* s, const char* text) {
  const auto n = static_cast<uint32_t>(std::strlen(text));
  if (!reserve_d_ustring(s, n + 1)) return;
  for (uint32_t i = 0; i < n; ++i) s->buf[i] = static_cast<unsigned char>(text[i]);
  s->buf[n] = 0;
  s->length = n;
}

int is_ascii_letter_unit(uint32_t unit) {
  unit &= 0xFFFF;
  return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}
int is_ascii_alnum_unit(uint32_t unit) {
  unit &= 0xFFFF;
  return is_ascii_letter_unit(unit) || (unit >= '0' && unit <= '9');
}

uint32_t read_utf16_unit(FILE* stream, int order) {
  const int a = std::fgetc(stream);
  if (a == EOF) return 0xFFFF;
  const int b = std::fgetc(stream);
  if (b == EOF) return 0xFFFF;
  return order == 1 ? static_cast<uint32_t>(a | (b << 8)) : static_cast<uint32_t>((a << 8) | b);
}
