// tokenizer_o: the one record behind which every word tokenizer of the engine
// sits, and the token record that its walks fill.
//
// A tokenizer object holds a reference count and owner (the engine object
// header), the kind's own record (`impl`), the kind code and nineteen
// operation slots in a fixed order. A kind fills its slots from one constexpr
// `tokenizer_slots` table (new_tokenizer_o_with_slots); the table's defaults
// are the shared operations (generic token records, a check answering 1, no
// case classifier), so a kind states only what differs. Kinds are found by
// their code in the registry of tokenizer_kind.h.
//
// A walk keeps its position in a token record made by the kind (slot 6), so
// one tokenizer serves any number of interleaved walks, each with its own
// token record.
//
// Thread safety: a finished or loaded tokenizer is read-only and may be
// walked by several threads at once, each with its own token record (the
// language tokenizer, which keeps a lexer cursor in its record, is the
// exception its header names). The reference count is changed atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mvstd/checked_file.h"

struct case_semantic;
struct d_int;
struct d_string;
struct d_strings;
struct plmr;
struct token;
struct image_reloc;
struct tokenizer_o;

// Case classes of a token (token::case_class). Class 5 has no name: the
// grammar tokenizer gives it to hyphen runs and separators.
enum token_case_class : uint32_t {
  CASE_STR_UPPER = 0,
  CASE_STR_FIRST_UPPER = 1,
  CASE_STR_LOWER = 2,
  CASE_STR_DIGIT = 3,
  CASE_STR_SLASH = 4,
  CASE_STR_PN = 6,
  CASE_STR_UNKNOWN = 7,
  CASE_STR_END_SEQUENCE = 8,
  CASE_STR_END_SUBSEQUENCE = 9,
};

// File type of tokenizer-object files (and the member marker in other
// objects' streams).
inline constexpr uint32_t TOKENIZER_O_FILE_TYPE = 8872393;

// Slot signatures, in slot order.
namespace tkzo_slot {
using first_token = int (*)(tokenizer_o*, token*, const char* text);
using next_token = int (*)(tokenizer_o*, token*, const char* text);
// Writes the kind code and the kind's body. 1, or 0 when a write failed.
using write = int (*)(tokenizer_o*, FILE*);
// Reads the kind's body (the kind code was consumed). 1, or 0 after the
// kind raised its refusal.
using read = int (*)(tokenizer_o*, FILE*);
using check = int (*)(tokenizer_o*);
using free = void (*)(tokenizer_o*, int32_t owner);
using new_token = token* (*)(tokenizer_o*);
using free_token = void (*)(tokenizer_o*, token*, int32_t owner);
using get_case_semantic = case_semantic* (*)(tokenizer_o*);
using set_case_semantic = void (*)(tokenizer_o*, case_semantic*);
using has_case_classifier = int (*)(tokenizer_o*);
using classify_case = token* (*)(tokenizer_o*, token*);
using reserved = void (*)();
using set_owner = void (*)(tokenizer_o*, int32_t owner, int force);
using copy_token = void (*)(tokenizer_o*, token* destination, const token* source);
using image_size = uint64_t (*)(tokenizer_o*);
using copy_image = uint64_t (*)(tokenizer_o*, void* destination);
using serialize_to_file = uint64_t (*)(tokenizer_o*, FILE*);
using free_mapped = void (*)(tokenizer_o*);
}  // namespace tkzo_slot

// The record. Plain and standard-layout: memory images copy it byte for byte.
struct tokenizer_o {
  int32_t refcount;
  int32_t owner;  // -1 for an object made from a mapped image
  void* impl;     // the kind's record
  uint32_t kind;  // kind code
  tkzo_slot::first_token first_token;
  tkzo_slot::next_token next_token;
  tkzo_slot::write write;
  tkzo_slot::read read;
  tkzo_slot::check check;
  tkzo_slot::free free;
  tkzo_slot::new_token new_token;
  tkzo_slot::free_token free_token;
  tkzo_slot::get_case_semantic get_case_semantic;
  tkzo_slot::set_case_semantic set_case_semantic;
  tkzo_slot::has_case_classifier has_case_classifier;
  tkzo_slot::classify_case classify_case;
  tkzo_slot::reserved reserved;  // never filled, never called
  tkzo_slot::set_owner set_owner;
  tkzo_slot::copy_token copy_token;
  tkzo_slot::image_size image_size;
  tkzo_slot::copy_image copy_image;
  tkzo_slot::serialize_to_file serialize_to_file;
  tkzo_slot::free_mapped free_mapped;
};
static_assert(sizeof(tokenizer_o) == 176, "tokenizer_o image record is 176 bytes");
static_assert(offsetof(tokenizer_o, impl) == 8 && offsetof(tokenizer_o, kind) == 16 &&
              offsetof(tokenizer_o, first_token) == 24 &&
              offsetof(tokenizer_o, free_mapped) == 168);

// The token record.
struct token {
  int32_t refcount;
  int32_t owner;
  uint32_t char_start;  // byte offset of the first byte
  uint32_t char_end;    // byte offset of the last byte
  uint32_t word_start;
  uint32_t word_end;
  uint8_t is_virtual;  // a virtual token covers no words
  // Set by a walk that reads nothing of the token but its place and sentence
  // end: a kind may then leave its text (and what comes of the text, the
  // case class) unwritten. Never copied.
  uint8_t place_only;
  d_string* text;
  uint32_t kind_value;  // set by the kind, copied
  uint32_t type_id;
  uint32_t case_class;  // token_case_class
  void* kind_data;      // the kind's own pointer; never copied
  uint32_t sentence_end;
  uint32_t kind_state;   // position state of the kind
  d_string* extra_text;  // optional second text of the kind
  uint32_t kind_words[4];
  uint32_t user_value;
  d_strings* values;
  uint32_t value_count;
  const char* (*value_at)(const token*, uint32_t index);
};

// The slot table a kind describes itself with: the record's slots in record
// order (without the reserved one). Defaults are the shared operations.
struct tokenizer_slots {
  tkzo_slot::first_token first_token = nullptr;
  tkzo_slot::next_token next_token = nullptr;
  tkzo_slot::write write = nullptr;
  tkzo_slot::read read = nullptr;
  tkzo_slot::check check = nullptr;  // null in the table: the shared check answering 1
  tkzo_slot::free free = nullptr;
  tkzo_slot::new_token new_token = nullptr;                  // null: the generic new_token
  tkzo_slot::free_token free_token = nullptr;                // null: the generic free_token
  tkzo_slot::get_case_semantic get_case_semantic = nullptr;  // null: answers null
  tkzo_slot::set_case_semantic set_case_semantic = nullptr;
  tkzo_slot::has_case_classifier has_case_classifier = nullptr;  // null: answers 0
  tkzo_slot::classify_case classify_case = nullptr;              // null: the token unchanged
  tkzo_slot::set_owner set_owner = nullptr;
  tkzo_slot::copy_token copy_token = nullptr;  // null: the generic copy_token
  tkzo_slot::image_size image_size = nullptr;
  tkzo_slot::copy_image copy_image = nullptr;
  tkzo_slot::serialize_to_file serialize_to_file = nullptr;
  tkzo_slot::free_mapped free_mapped = nullptr;
};

// ---- construction ----

// A zeroed record (count 0, owner 0, every slot null) from the heap, or from
// the pool when one is given. Null after the memory handler returned.
tokenizer_o* new_tokenizer_o();
tokenizer_o* new_tokenizer_o_with_plmr(plmr* pool);
// A record from the pool (heap when null) with kind code `kind`, `impl` and
// the slots of `slots`, the shared defaults filling the slots the table
// leaves null. Null after the memory handler returned.
tokenizer_o* new_tokenizer_o_with_slots(plmr* pool, uint32_t kind, void* impl,
                                        const tokenizer_slots& slots);
void set_impl_tokenizer_o(tokenizer_o* tokenizer, void* impl);
// Adds one reference (atomically).
void incref_tokenizer_o(tokenizer_o* tokenizer);
// The rule every kind's free slot follows: with owner matching, a count
// below 2 releases the kind's record (release_impl with the owner, unless the
// object is mapped) and frees the object; otherwise the count drops by one.
// A foreign owner changes nothing.
void release_tokenizer_o_default(tokenizer_o* tokenizer, int32_t owner,
                                 void (*release_impl)(void* impl, int32_t owner));

// Writes the kind code, the first word of a kind's write slot. 1, or 0 when
// the write failed.
int write_kind_code_tokenizer_o(FILE* stream, uint32_t kind);

// The shared forms of the write, read and free slots over the kind's record
// type K (with refcount and owner members) and its functions. The write slot
// writes the kind code and the body, then flushes: 0 when any write or the
// flush failed (a full disk is a failure).
template <class K, uint32_t kind, int (*write_kind)(FILE*, const K*)>
int write_slot_of(tokenizer_o* t, FILE* stream) {
  return write_kind_code_tokenizer_o(stream, kind) &&
         write_kind(stream, static_cast<K*>(t->impl)) && flush_checked_file(stream);
}
// Reads a record and makes it the object's (one more reference when its
// owner is 0), releasing the record held before.
template <class K, uint32_t kind, K* (*read_kind)(FILE*), void (*free_kind)(K*, int32_t)>
int read_slot_of(tokenizer_o* t, FILE* stream) {
  K* k = read_kind(stream);
  t->kind = kind;
  if (k == nullptr) return 0;
  free_kind(static_cast<K*>(t->impl), 0);
  t->impl = k;
  if (k->owner == 0) ++k->refcount;
  return 1;
}
template <class K, void (*free_kind)(K*, int32_t)>
void free_slot_of(tokenizer_o* t, int32_t owner) {
  release_tokenizer_o_default(t, owner,
                              [](void* impl, int32_t o) { free_kind(static_cast<K*>(impl), o); });
}

// ---- calling functions (one slot each; the slot must be filled) ----
int first_token_tokenizer_o(tokenizer_o* tokenizer, token* t, const char* text);
int next_token_tokenizer_o(tokenizer_o* tokenizer, token* t, const char* text);
int write_tokenizer_o(tokenizer_o* tokenizer, FILE* stream);
// Releases by the kind's rule. Null is ignored.
void free_tokenizer_o(tokenizer_o* tokenizer, int32_t owner);
token* new_token_tokenizer_o(tokenizer_o* tokenizer);
void free_token_tokenizer_o(tokenizer_o* tokenizer, token* t, int32_t owner);
void copy_token_tokenizer_o(tokenizer_o* tokenizer, token* destination, const token* source);
uint64_t size_image_tokenizer_o(tokenizer_o* tokenizer);
// The kind's record of the tokenizer image at `image`: the image's object
// record must lie in r's bounds with kind `kind`, and its record pointer
// must rebase to `record_size` bytes inside them. Null after image_refuse().
const void* kind_record_of_tokenizer_image(const void* image, const image_reloc* r, uint32_t kind,
                                           uint64_t record_size);
uint64_t copy_image_tokenizer_o(void* destination, tokenizer_o* tokenizer);
// Slot 17. A kind without it: raises code 0 "Direct-to-file serialization
// is not available for this type of tokenizer." and returns 0.
uint64_t serialize_to_file_tokenizer_o(FILE* stream, tokenizer_o* tokenizer);

// ---- saving ----

// Writes u32 1, u32 8872393, then slot 2. 1, or 0 when a write failed.
int write_with_header_tokenizer_o(FILE* stream, tokenizer_o* tokenizer);
// Writes the file to a temporary name beside path (every write, the flush
// and the close checked) and renames it over path. 1 on success; 0 when the
// file cannot be made or written (nothing is raised; no partial file stays).
int save_tokenizer_o(const char* path, tokenizer_o* tokenizer);

// ---- token records ----

// A token: counts 0, text of capacity 20, values of size 10, value_at
// installed, everything else 0. Null after the memory handler returned.
token* new_token();
// Count-first rule: count 1 or less frees the record; otherwise the count
// drops by one when the owner matches. Null is ignored.
void free_token(token* t, int32_t owner);
void clear_token(token* t);
// Copies offsets, words, virtual flag, kind value, sentence end, case class,
// kind state, text, type and user value; values, extra text and the kind
// pointer stay.
void copy_token(token* destination, const token* source);
int check_token(const token* t);
void incref_token(token* t);
uint32_t get_char_start_token(const token* t);
uint32_t get_char_end_token(const token* t);
uint32_t get_word_start_token(const token* t);
uint32_t get_word_end_token(const token* t);
uint8_t get_virtual_token(const token* t);
const char* get_text_token(const token* t);
d_string* get_text_string_token(const token* t);
uint32_t get_type_token(const token* t);
uint32_t get_user_value_token(const token* t);
uint32_t get_value_count_token(const token* t);
void set_char_start_token(token* t, uint32_t v);
void set_char_end_token(token* t, uint32_t v);
void set_word_start_token(token* t, uint32_t v);
void set_word_end_token(token* t, uint32_t v);
void set_virtual_token(token* t, uint8_t v);
void set_user_value_token(token* t, uint32_t v);
// 0 for a virtual token, else word_end - word_start + 1.
uint32_t word_count_token(const token* t);
// Value `index` of the token, or null for a null token or an index not below
// value_count.
const char* value_at_token(const token* t, uint32_t index);
// Sets the token's text to the bytes [start, end] of text. 1, or 0 when
// memory ran out.
int set_text_range_token(token* t, const char* text, uint32_t start, uint32_t end);

// ---- text utilities ----

// Walks text with slots 0 and 1 on t, stores each token's char_start and
// char_end at its index in starts and ends, and writes the token texts into
// buffer separated by `separator` (the last one replaced by NUL). Returns
// the number of tokens; with no token the buffer is empty and 0.
uint32_t tokenize_to_buffer_tokenizer_o(d_string* buffer, d_int* starts, d_int* ends,
                                        const char* text, tokenizer_o* tokenizer, token* t,
                                        char separator);
// Tokenizes each line of `in` and prints the tokens in format 0-4.
void print_tokens_tokenizer_o(FILE* out, FILE* in, tokenizer_o* tokenizer, int format);
// The printers' walk: each line of `in` tokenized with first and next (the
// limit passed on), each token printed in token_format (0-4, or 5: the text
// and "/" without values), and what line_format asks after each line.
using counted_walk_fn = int (*)(tokenizer_o*, token*, const char* text, uint32_t limit);
void print_tokens_walk_tokenizer_o(FILE* out, FILE* in, tokenizer_o* tokenizer, int token_format,
                                   int line_format, counted_walk_fn first, counted_walk_fn next,
                                   uint32_t limit);
