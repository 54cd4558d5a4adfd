// accentuated_char: the letters of a single-byte character set: which bytes
// are upper-case letters, which carry accents, and how they map to lower
// case, upper case and their unaccented base.
//
// Built from a text table (one line per base letter) or read from its binary
// form (type 23093, version 1; doc/formats/case_semantic.md). Case semantics
// (case.h) embed one; the case-mapping operations below read it.
//
// Thread safety: a built table is read-only, except that the upper-casing
// operations that set the mode store it in the table (atomically); the
// setting forms use the mode they are given, so concurrent callers with
// different modes each get their own result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_string;

inline constexpr uint32_t ACCENTUATED_CHAR_TYPE = 23093;
// v1: mode, four tables, two string blocks with their offset tables.
inline constexpr uint32_t ACCENTUATED_CHAR_VERSION = 1;

struct accentuated_char {
  int32_t refcount;
  int32_t owner;          // -1 in a record made from a mapped image
  uint32_t keep_accents;  // 1: accented letters are upper-cased too
  uint8_t is_upper[256];
  uint8_t is_accented[256];
  uint8_t to_upper_plain[256];
  uint8_t to_upper[256];
  uint8_t to_base[256];
  uint32_t lower_size;
  char* lower_bytes;             // block 1
  const char* lower_forms[256];  // into block 1, or null
  uint32_t family_size;
  char* family_bytes;         // block 2
  const char* families[256];  // into block 2, or null
};
static_assert(offsetof(accentuated_char, is_upper) == 12);
static_assert(offsetof(accentuated_char, lower_size) == 1292);
static_assert(offsetof(accentuated_char, lower_forms) == 1304);
static_assert(offsetof(accentuated_char, families) == 3368);
static_assert(sizeof(accentuated_char) == 5416);

// An empty table: no letters, identity maps, no blocks. Null when memory ran
// out. Caller releases with free_accentuated_char(t, 0).
accentuated_char* new_accentuated_char();
// Count-first rule; a mapped table frees only its record.
void free_accentuated_char(accentuated_char* table, int32_t owner);
// The binary form. The reader checks every size and offset against the data:
// a table that fails raises code 0 "Invalid accented-character table." and
// gives null; a version other than 1 raises "ADD MESSAGE." and gives the
// empty table.
accentuated_char* read_accentuated_char(FILE* stream);
// 1, or 0 when a write failed.
int write_accentuated_char(FILE* stream, const accentuated_char* table);
// Reads the text form line by line up to the end of the stream, an empty
// line or a line starting with a blank (that line is consumed).
accentuated_char* read_text_accentuated_char(FILE* stream);
// Writes the text form: per unaccented upper-case letter, the letter, its
// lower-case forms and, after a blank each, every accented variant with its
// lower-case form; then an empty line.
void print_accentuated_char(FILE* stream, const accentuated_char* table);

// ---- tests ----
int all_upper_accentuated_char(const char* text, const accentuated_char* t);
int no_upper_accentuated_char(const char* text, const accentuated_char* t);
int is_upper_char_accentuated_char(uint8_t c, const accentuated_char* t);
int is_not_upper_char_accentuated_char(uint8_t c, const accentuated_char* t);
// 0 for a null table.
int has_accent_accentuated_char(const char* text, const accentuated_char* t);

// ---- mappings (a byte without an entry is kept) ----
void lower_table_accentuated_char(uint8_t* buffer256, const accentuated_char* t);
uint8_t lower_char_accentuated_char(uint8_t c, const accentuated_char* t);
void lower_string_accentuated_char(d_string* out, const char* text, const accentuated_char* t);
void map_case_bytes(d_string* out, const char* text, const accentuated_char* t);
// REQUIRES: buffer holds strlen(text) + 1 bytes (also for the other buffer forms).
void map_case_chars(char* buffer, const char* text, const accentuated_char* t);
void upper_string_accentuated_char(d_string* out, const char* text, const accentuated_char* t);
void upper_buffer_accentuated_char(char* buffer, const char* text, const accentuated_char* t);
void upper_keep_accents_string(d_string* out, const char* text, accentuated_char* t);
void upper_keep_accents_buffer(char* buffer, const char* text, accentuated_char* t);
void upper_plain_string(d_string* out, const char* text, accentuated_char* t);
void upper_plain_buffer(char* buffer, const char* text, accentuated_char* t);
uint8_t to_upper_plain_char_accentuated_char(uint8_t c, const accentuated_char* t);
void deaccent_string_accentuated_char(d_string* out, const char* text, const accentuated_char* t);
void deaccent_buffer_accentuated_char(char* buffer, const char* text, const accentuated_char* t);
