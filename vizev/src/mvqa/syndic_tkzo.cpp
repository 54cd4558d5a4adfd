/*
 * Plugs bracket handling into the tokenizer_o slot table: the slots reach the inner tokenizer
 * through the wrapper in impl, cut stretches beginning with "<" themselves and hand other text on.
 * Tokens come one after another, since next_token resumes from the char_end and word_start left in
 * the same token. Wrappers are counted, so several tokenizer_o objects can share one. Reading
 * mirrors writing: the kind code picks the reader, then type, version and inner tokenizer follow.
 */
#include "mvqa/syndic_tkzo.h"

#include <cstring>

#include "mvqa/qa_marks.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

syndic_tokenizer* wrapper_of(tokenizer_o* t) { return static_cast<syndic_tokenizer*>(t->impl); }
// Null while no wrapper is attached, as after new_syndic_tokenizer_o, and also when the wrapper
// was made around a null tokenizer, so callers cover both cases with one test.
tokenizer_o* inner_of(tokenizer_o* t) {
  syndic_tokenizer* w = wrapper_of(t);
  return w != nullptr ? w->inner : nullptr;
}

void release_wrapper(syndic_tokenizer* w, int32_t owner) {
  if (w == nullptr || !ref_release_owned(w->refcount, w->owner, owner)) return;
  free_tokenizer_o(w->inner, owner);
  delete w;
}

// The bracketed stretch from `at`: up to the next ">" or the last byte.
int bracket_token(token* t, const char* text, uint32_t at, uint32_t word) {
  // char_end is inclusive: in "<A> b" with `at` 0 the ">" stands at 2 and the token covers 0 to 2;
  // in "<ab" the end is 3 - 1 = 2. Callers have seen "<" at `at`, so the text is not empty and the
  // subtraction cannot wrap.
  const char* close = strchr(text + at, '>');
  const uint32_t end = close != nullptr ? static_cast<uint32_t>(close - text)
                                        : static_cast<uint32_t>(strlen(text)) - 1;
  if (!set_text_range_token(t, text, at, end)) return 0;
  t->char_start = at;
  t->char_end = end;
  t->word_start = t->word_end = word;
  t->case_class = CASE_STR_UNKNOWN;
  t->kind_value = 1;
  return 1;
}

int first_token_slot(tokenizer_o* tk, token* t, const char* text) {
  tokenizer_o* inner = inner_of(tk);
  if (text[0] != '<') return inner != nullptr ? inner->first_token(inner, t, text) : 0;
  return bracket_token(t, text, 0, 0);
}

int next_token_slot(tokenizer_o* tk, token* t, const char* text) {
  const size_t length = strlen(text);
  // After a token covering 0 to 2 the search goes on at 3. A char_end already on the terminator
  // ends it below, before text is indexed.
  size_t at = size_t{t->char_end} + 1;
  if (at > length) return 0;
  while (text[at] == ' ') ++at;
  tokenizer_o* inner = inner_of(tk);
  // The inner tokenizer gets the token as the last call left it; the blanks skipped here are not
  // recorded in it.
  if (text[at] != '<') return inner != nullptr ? inner->next_token(inner, t, text) : 0;
  return bracket_token(t, text, static_cast<uint32_t>(at), t->word_start + 1);
}

int write_slot(tokenizer_o* tk, FILE* f) {
  tokenizer_o* inner = inner_of(tk);
  if (inner == nullptr) return 0;
  if (!write_kind_code_tokenizer_o(f, SYNDIC_TOKENIZER_KIND)) return 0;
  // The same number follows the kind code as type, because read_syndic_tokenizer_o consumes the
  // first and read_syndic_tokenizer checks the second.
  write_two_u32(f, SYNDIC_TOKENIZER_KIND, SYNDIC_TOKENIZER_VERSION);
  return inner->write(inner, f) && flush_checked_file(f);
}

int read_slot(tokenizer_o* tk, FILE* f) {
  syndic_tokenizer* w = read_syndic_tokenizer(f);
  tk->kind = SYNDIC_TOKENIZER_KIND;
  if (w == nullptr) return 0;
  // The old wrapper is let go only once the new one has been read, so a failed read leaves impl as
  // it was.
  release_wrapper(wrapper_of(tk), 0);
  ++w->refcount;
  tk->impl = w;
  return 1;
}

void free_slot(tokenizer_o* tk, int32_t owner) {
  release_tokenizer_o_default(tk, owner, [](void* impl, int32_t o) {
    release_wrapper(static_cast<syndic_tokenizer*>(impl), o);
  });
}

token* new_token_slot(tokenizer_o* tk) {
  tokenizer_o* inner = inner_of(tk);
  return inner != nullptr ? inner->new_token(inner) : new_token();
}

void free_token_slot(tokenizer_o* tk, token* t, int32_t owner) {
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  tokenizer_o* inner = inner_of(tk);
  if (inner != nullptr)
    inner->free_token(inner, t, owner);
  else
    free_token(t, owner);
}

case_semantic* get_case_semantic_slot(tokenizer_o* tk) {
  tokenizer_o* inner = inner_of(tk);
  return inner != nullptr ? inner->get_case_semantic(inner) : nullptr;
}

void set_case_semantic_slot(tokenizer_o* tk, case_semantic* s) {
  tokenizer_o* inner = inner_of(tk);
  if (inner != nullptr && inner->set_case_semantic != nullptr) inner->set_case_semantic(inner, s);
}

// Owner 0 means unowned; an owner already set gives way only to force. The wrapper and the inner
// tokenizer keep theirs.
void set_owner_slot(tokenizer_o* tk, int32_t owner, int force) {
  if (force || tk->owner == 0) tk->owner = owner;
}

constexpr tokenizer_slots kSlots = {
    .first_token = first_token_slot,
    .next_token = next_token_slot,
    .write = write_slot,
    .read = read_slot,
    .free = free_slot,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .get_case_semantic = get_case_semantic_slot,
    .set_case_semantic = set_case_semantic_slot,
    .set_owner = set_owner_slot,
};

}  // namespace

tokenizer_o* new_syndic_tokenizer_o() {
  return new_tokenizer_o_with_slots(nullptr, SYNDIC_TOKENIZER_KIND, nullptr, kSlots);
}

syndic_tokenizer* wrap_syndic_tokenizer(tokenizer_o* inner) {
  syndic_tokenizer* w = new syndic_tokenizer();
  if (inner != nullptr) {
    incref_tokenizer_o(inner);
    w->inner = inner;
  }
  return w;
}

tokenizer_o* new_wrapped_syndic_tokenizer_o(syndic_tokenizer* wrapper) {
  tokenizer_o* t = new_syndic_tokenizer_o();
  if (t == nullptr) return nullptr;
  // One count for each attached object, given back through free_slot. The wrapper must not be
  // null.
  ++wrapper->refcount;
  t->impl = wrapper;
  return t;
}

syndic_tokenizer* read_syndic_tokenizer(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != SYNDIC_TOKENIZER_KIND) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version != SYNDIC_TOKENIZER_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  tokenizer_o* inner = read_tokenizer_o(f);
  if (inner == nullptr) return nullptr;
  return wrap_syndic_tokenizer(inner);  // the wrapper holds the only count
}

tokenizer_o* read_syndic_tokenizer_o(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t kind = 0;
  if (!sr_read_u32(&r, &kind) || (kind != SYNDIC_TOKENIZER_KIND && kind != GRAM_TOKENIZER_KIND &&
                                  kind != CHARSET_TKIZE_KIND)) {
    P_THROWF(MV_ERROR, "Unknown tokenizer type.");
    return nullptr;
  }
  if (kind != SYNDIC_TOKENIZER_KIND) return read_kind_tokenizer_o(f, kind);
  tokenizer_o* t = new_syndic_tokenizer_o();
  if (t == nullptr) return nullptr;
  // The kind code is already consumed, so read_slot starts at the type.
  if (!read_slot(t, f)) {
    free_tokenizer_o(t, 0);
    return nullptr;
  }
  return t;
}
