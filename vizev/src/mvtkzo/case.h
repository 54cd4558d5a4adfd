// case_semantic: how the case of a word carries meaning in a language, and
// the case operations of single-byte text.
//
// A case_semantic holds the language's case type (case carries no meaning,
// standard, or lower-case ambiguous), its accented-character table
// (accentuated_char.h), and per word case class the lookup orders under which
// a word is tried in a dictionary: one for the first word of a sentence, one
// for any position. A lookup order is a list of case classes grouped into
// steps (each step ended by CASE_STR_END_SUBSEQUENCE), the whole ended by
// CASE_STR_END_SEQUENCE. Text and binary forms are in
// doc/formats/case_semantic.md.
//
// Also here: the fixed Latin-1 case tables and the conversions between case
// classes and lookup variants.
//
// Thread safety: a built or loaded case_semantic is read-only and may be
// shared; the pure functions keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct accentuated_char;
struct d_int;
struct d_string;

inline constexpr uint32_t CASE_SEMANTIC_TYPE = 230983;
// v2: accents always present (written when the compatibility date is before
//     20040831); v3: a presence word before the accents.
inline constexpr uint32_t CASE_SEMANTIC_VERSION = 3;
inline constexpr uint32_t CASE_SEMANTIC_MIN_VERSION = 2;

enum case_type_code : uint32_t {
  CASE_INVARIANT = 0,
  CASE_STANDARD = 1,
  CASE_LOWER_AMBIGUOUS = 2,
};

struct case_semantic {
  int32_t refcount;
  int32_t owner;  // -1 when mapped
  uint32_t case_type;
  accentuated_char* accents;  // or null
  uint32_t any_index[10];
  uint32_t any_size;
  uint32_t* any_orders;
  uint32_t first_index[10];
  uint32_t first_size;
  uint32_t* first_orders;
  char** fallback;  // 10 strings ("PN", "inc") or null
  uint32_t class_values[10];
};

// An empty record: case type 0, no accents, no orders, 10 null fallbacks,
// class values 100000001. Null when memory ran out.
case_semantic* new_case_semantic();
// Count-first rule; releases the accents with owner 0.
void free_case_semantic(case_semantic* cs, int32_t owner);
// Opens path, reads two header words and, when the second is 230983, the
// binary form. Null after raising code 0 "Unable to open %s." or
// "Incorrect file type in %s.".
case_semantic* load_case_semantic(const char* path);
// The binary form (the type word is not checked). A version other than 2 and
// 3 raises code 0 "Unknown version." and gives the empty record; data that
// fails a check raises code 0 "Invalid case semantics data." and gives null.
case_semantic* read_case_semantic(FILE* stream);
// Writes version 3, or 2 when the compatibility date is set and before
// 20040831 (version 2 needs accents: without them version 3 is written).
// 1, or 0 when a write failed.
int write_case_semantic(FILE* stream, const case_semantic* cs);
// The text form from an open stream / a path ("Unable to open %s." when the
// path cannot be opened; null).
case_semantic* read_text_case_semantic(FILE* stream);
case_semantic* load_from_txt_file_case_semantic(const char* path);

// The lookup order of a class: the any-position order when any_position is
// set, else the first-word order. Null for a class above 9 or a record
// without orders.
const uint32_t* lookup_order_case_semantic(const case_semantic* cs, uint32_t klass,
                                           int any_position);
// 0 when every byte is upper case in the accents (also for an empty text), 1
// when the first byte is but not all, 2 otherwise.
uint32_t case_class_of_text(const char* text, const case_semantic* cs);
// Writes the name of a case class into buffer (at least 32 bytes) and
// returns it; null for 5 and classes above 9.
char* case_type_name(char* buffer, uint32_t klass);
void print_case_semantic_text(FILE* stream, const case_semantic* cs);
void print_case_semantic(FILE* stream, const case_semantic* cs);
void print_case_semantic_stdout(const case_semantic* cs);

// ---- fixed tables ----
// Lower: A-Z -> a-z and 0xC0-0xDF -> 0xE0-0xFF; upper: the inverse. The
// string operations apply the upper half only to bytes that are not part of
// a UTF-8 character: a well-formed UTF-8 sequence is kept, except the Latin-1
// letters U+00C0-U+00DE / U+00E0-U+00FE, which are case-mapped in their UTF-8
// form (so UTF-8 text is never corrupted).
const uint8_t* lower_case_table();
const uint8_t* upper_case_table();
void lower_case_bytes(d_string* out, const char* text);
// REQUIRES: buffer holds strlen(text) + 1 bytes.
void lower_case_buffer(char* buffer, const char* text);
void upper_case_bytes(d_string* out, const char* text);
void map_bytes(char* buffer, const char* text, const uint8_t* table);
// 1, -1 or 0 comparing through the lower-case mapping (a prefix is smaller).
int compare_lower_case(const char* a, const char* b);

// ---- class conversions ----
void convert_case(d_string* out, uint32_t target, const char* text, uint32_t source,
                  const accentuated_char* t);
// Writes n variants, each NUL-terminated, one after another into out and a
// flag per variant into flags; returns n.
uint32_t case_variants(d_string* out, d_int* flags, const char* word, int first_position,
                       const case_semantic* cs);
