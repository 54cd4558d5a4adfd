// accented_letter_table: where one single-byte code page puts 65 named
// characters (the accented Latin letters, cent, pound and yen), and the
// byte translations built from two such tables.
//
// Table file: one character per line, "<byte> <name>" (the byte in decimal,
// no digits meaning 0; blanks or tabs; the HTML entity name, compared
// exactly); empty lines and lines starting with '#' are skipped; anything
// after the name is ignored. A line whose byte value is above 255 names no
// byte of a single-byte code page and is skipped.
//
// A translation is 256 bytes indexed by byte value: a nonzero entry replaces
// that byte, 0 leaves it as it is.
//
// Thread safety: a table is read-only once read; translation works on the
// caller's text.
#pragma once

#include <cstdint>
#include <cstdio>

// Letter numbers: 0-64 the named characters, 65 any other name.
inline constexpr uint32_t ACCENTED_LETTER_COUNT = 65;
inline constexpr uint32_t ACCENTED_LETTER_OTHER = 65;

struct accented_letter_table {
  uint8_t* letter_codes;    // 256: the byte of letter k in the code page, 0 when not named
  int32_t* letter_numbers;  // 256: the letter number at byte b, 65 when no line names b
};

// The entity name of letter k (0-64), or null.
const char* accented_letter_name(uint32_t k);
// The letter number of an entity name: 0-64, or 65 for any other name.
uint32_t accented_letter_number(const char* name);

// Reads a table file from stream (see above). A later line for the same
// name or byte overwrites the earlier one. Null when memory ran out. Caller
// owns the table; release with free_accented_letter_table.
accented_letter_table* read_accented_letter_table(FILE* stream);
void free_accented_letter_table(accented_letter_table* table);

// Sets every entry of translation to 0, then for every index i where
// neither first[i] nor second[i] is 'A' (65) sets translation[first[i]] to
// second[i] (later indexes win): with two tables' letter_codes it maps the
// first code page's bytes to the second's.
void build_byte_translation(uint8_t* translation, const uint8_t* first, const uint8_t* second);
// Replaces in place every byte b of the NUL-terminated text whose entry is
// nonzero by that entry.
void translate_bytes(char* text, const uint8_t* translation);
// The same over exactly count bytes, NUL bytes included. Returns count.
uint64_t translate_bytes_n(char* buffer, uint64_t count, const uint8_t* translation);
