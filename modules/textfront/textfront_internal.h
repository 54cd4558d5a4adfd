// What the front's source files share: the module globals of a step and the
// term-record helpers. Not part of the public interface.
#pragma once

#include <cstdint>

#include "textfront.h"

struct case_mapping;
struct tokenizer;
struct token_stream;
struct token_context;
struct htagger;
struct htagger_context;
struct mdic;
struct mdic_context;
namespace qel {
struct slot_object;
}

// The engine objects of one step; all null outside a step.
struct textfront_globals {
  case_mapping* case_map;
  tokenizer* sentence_tokenizer;
  token_stream* stream;
  token_context* token_ctx;
  htagger* tagger;
  htagger_context* tagger_ctx;
  mdic* dictionary;
  mdic_context* dictionary_ctx;
  pos_map_callback role_map;
  qel::slot_object* hqeaa;
  qel::slot_object* role_table;
  parser_table* table;
};
extern textfront_globals g_textfront;

namespace textfront_detail {

constexpr int32_t kCut = 256;

// A zero-filled record from the host pool, or null.
term_record* new_term();
// A host-pool copy of n bytes plus a NUL, or null.
char* copy_text(const char* text, int32_t n);
void free_text(char* text, int32_t n);
// Appends t at the tail of the list.
inline void append(term_record*& head, term_record*& tail, term_record* t) {
  if (!head)
    head = t;
  else
    tail->next = t;
  tail = t;
  while (tail->next) tail = tail->next;
}
// The length of the text cut to 256 bytes, moved back to the start of a
// UTF-8 character so that no character is split.
int32_t cut_length(const char* text, int32_t length);
// Sets term text and length; returns false when out of memory.
bool set_term(term_record* t, const char* text, int32_t n);
bool set_parent(term_record* t, const char* text, int32_t n);
// Sets the role length to the tag's length and calls the role map; a
// failed map leaves the term without role (length -1).
void role_map(pos_map_callback map, uint32_t flags, term_record* t, const char* tag);

}  // namespace textfront_detail
