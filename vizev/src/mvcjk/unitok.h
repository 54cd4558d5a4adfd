// unitok: the universal tokenizer-object kind (code 58886189) for UTF-8
// text in any script. Runs of ASCII bytes are cut into words by the base
// tokenizer it carries; every character outside ASCII is a token of its own;
// an ASCII run that ends with a space gives one space token after its words.
// Offsets are byte offsets, end inclusive. Invalid UTF-8 is not checked: a
// stray continuation byte starts a three-byte character, and a character cut
// short by the end of the text ends at the text's last byte.
//
// Record stream (u32 little-endian): 58886189, version 1, the setting, then
// the base tokenizer as its write slot writes it (kind code first).
//
// References: a record is shared by count and owner; free_unitok releases
// one reference and, at the last, the base tokenizer.
//
// Thread safety: a record is read-only while tokens walk over it; each token
// record serves one walk at a time.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_string;
struct token;
struct tokenizer_o;

inline constexpr uint32_t UNITOK_KIND = 58886189;
inline constexpr uint32_t UNITOK_VERSION = 1;
inline constexpr uint32_t UNITOK_NO_RUN = 100000000;

struct unitok {
  int32_t refcount;
  int32_t owner;
  tokenizer_o* base;
  uint32_t setting;  // stored with the record; tokenizing does not read it
};

struct unitok_buffer {
  uint32_t position;   // next byte to examine
  uint32_t run_start;  // UNITOK_NO_RUN when no run is open
  uint32_t run_end;
  uint32_t length;  // text length in bytes
  d_string* run_text;
  token* base_token;  // the base tokenizer's token of the open run
};

// An empty object of the kind (no record). Null when memory ran out.
tokenizer_o* unitok_tkzo_new();
// A zero-filled record. Null when memory ran out.
unitok* unitok_alloc();
// The record takes the base tokenizer over (releasing the one it held).
void unitok_set_base(unitok* record, tokenizer_o* base);
// The same for the record of an object of this kind (a record is made when
// the object has none). 1, or 0 when memory ran out.
int unitok_set_base_of(tokenizer_o* object, tokenizer_o* base);
// Nothing for another owner; drops a count of 2 or more; else releases the
// base tokenizer and frees the record. Null is ignored.
void free_unitok(unitok* record, int32_t owner);

// Reads a record at its first word: a new record (count 0; the holder takes
// its count), or null after raising code 0 "Incorrect file type (%u)\n",
// "Unknown version (%u)\n" or the base tokenizer reader's error.
unitok* read_unitok(FILE* stream);
// 1, or 0 when a write failed or the record has no base tokenizer (code 0
// "Incorrect file type (%u)\n" is not raised for it: nothing is written).
int write_unitok_record(const unitok* record, FILE* stream);
// u32 58886189, then the record of an object of this kind.
int write_unitok_object(tokenizer_o* object, FILE* stream);

// Walk over a NUL-terminated UTF-8 text: 1 and the token filled, or 0.
int unitok_first_token(unitok* record, token* t, const char* text);
int unitok_next_token(unitok* record, token* t, const char* text);

// Adds the kind to the tokenizer registry (see register_cjk_tokenizer_kinds).
void register_unitok_kind();
