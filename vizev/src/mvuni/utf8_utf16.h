// UTF-8 and UTF-16 text helpers.
//
// The engine keeps text in UTF-8; the character-set maps, the CJK segmenters,
// the category rules, the spellers and the document filters work on arrays of
// 16-bit code units. These helpers convert between the two, one character at
// a time or whole texts, optionally recording which output position came
// from which input position; read and write 16-bit text files unit by unit in
// either byte order; and handle 0-terminated 16-bit texts.
//
// Units: every unit is one character; surrogates are never paired. Decoding
// one UTF-8 character (b0, b1, b2 the byte there and the next two):
//   b0 < 0x80                                 -> b0, 1 byte
//   b0 in C0..DF, b1 in 80..BF                -> 2 bytes (C0 80 gives 0)
//   b0 in E0..EF, b1 and b2 in 80..BF         -> 3 bytes (surrogates and
//                                                overlong forms taken as
//                                                they come)
//   anything else                             -> the unit b0 (the ISO-8859-1
//                                                reading of the byte), 1 byte
// so a four-byte sequence becomes four units, and nothing is read past the
// terminating zero byte, or past the byte count of the counted decoder (a
// character cut by the count decodes by the last rule). Encoding a unit u
// gives 1 byte below 0x80, 2 up to 0x7FF, else 3; a surrogate pair becomes
// six bytes that decode back to the same two units.
//
// Position maps (d_int, grown as needed):
//   unit-to-byte offsets: entry i = byte offset of unit i's character; entry
//     (number of units) = bytes consumed;
//   byte-to-unit map: entry j = index of the unit (input or output) that byte
//     j belongs to; the decoder also stores the number of units at index
//     (bytes consumed), the encoder stores nothing for the terminator.
//
// Outputs: every whole-text conversion empties its output first and leaves
// it ended by a 0 unit (0 byte); the output's length is the number of units
// (bytes) produced. Results are the number of units (bytes) produced unless
// stated.
//
// Byte order flags: 0 means big-endian (high byte first), any other value
// little-endian.
//
// Failures: none are raised. When an output cannot grow (the memory handler
// returned) the conversion stops and returns what it produced so far.
//
// Thread-safety: pure functions of their arguments.
#ifndef MVUNI_UTF8_UTF16_H
#define MVUNI_UTF8_UTF16_H

#include <cstdint>
#include <cstdio>

struct d_string;
struct d_ustring;
struct d_int;

// ---- single characters ----

// The unit of the UTF-8 character at p; stores its length (1, 2 or 3) in
// *length. REQUIRES: p points into a zero-terminated text.
uint16_t utf8_char_to_ucs2(uint32_t* length, const char* p);
// Writes the 1 to 3 bytes of u (no terminator) and returns their number.
// REQUIRES: buffer has room for 3 bytes.
int ucs2_to_utf8_char(char* buffer, uint16_t u);
// Writes the 1 to 4 bytes of the code point cp (no terminator; cp at most
// 0x10FFFF) and returns their number. REQUIRES: buffer has room for 4 bytes.
int code_point_to_utf8_char(char* buffer, uint32_t cp);
// 1, 2 or 3: the number of bytes ucs2_to_utf8_char writes for u.
int utf8_length_of_ucs2(uint16_t u);
// 0-9 for '0'-'9', 10-15 for 'A'-'F', -1 for any other byte (lower-case
// letters included).
int hexa_digit_value(int byte);

// ---- UTF-8 to 16-bit units ----

// Decodes the zero-terminated text into out.
uint32_t utf8_to_utf16_d_ushort(d_ustring* out, const char* text);
// The same, filling unit-to-byte offsets when offsets is not null.
uint32_t utf8_to_utf16_offsets_d_ushort(d_ustring* out, d_int* offsets, const char* text);
// Decodes n bytes (a zero byte among them is the unit 0); n == 0 means up to
// the zero byte. Fills unit-to-byte offsets when offsets is not null.
uint32_t utf8_to_utf16_len_offsets_d_ushort(d_ustring* out, d_int* offsets, const char* text,
                                            uint32_t n);
// Decodes the zero-terminated text, filling the byte-to-unit map when map is
// not null.
uint32_t utf8_to_utf16_byte_map_d_ushort(d_ustring* out, d_int* map, const char* text);
// Decodes into the caller's buffer and ends it with a 0 unit. Returns 0.
// REQUIRES: buffer holds strlen(text) + 1 units.
int utf8_to_utf16_buffer(uint16_t* buffer, const char* text);

// ---- 16-bit units to UTF-8 ----

// Encodes the units up to the 0 unit into out.
uint64_t utf16_to_utf8_d_string(d_string* out, const uint16_t* units);
// Encodes exactly n units (a 0 unit among them becomes a 0 byte); n == 0
// means up to the 0 unit.
uint64_t utf16_to_utf8_len_d_string(d_string* out, const uint16_t* units, uint32_t n);
// Encodes for text that leaves the engine (printed, written to files that
// people and other programs read): like utf16_to_utf8_len_d_string, except
// that a high surrogate directly followed by a low one becomes the one
// 4-byte sequence of their character. Lone surrogates keep their 3 bytes.
uint64_t utf16_to_utf8_paired_d_string(d_string* out, const uint16_t* units, uint32_t n);
// The same two, filling the byte-to-unit map. REQUIRES: map != nullptr.
uint64_t utf16_to_utf8_byte_map_d_string(d_int* map, d_string* out, const uint16_t* units);
uint64_t utf16_to_utf8_len_byte_map_d_string(d_int* map, d_string* out, const uint16_t* units,
                                             uint32_t n);
// Encodes into the caller's buffer, ends it with a 0 byte, and returns the
// input position just past the terminating unit.
// REQUIRES: buffer holds 3 bytes per unit plus one.
const uint16_t* utf16_to_utf8_buffer(char* buffer, const uint16_t* units);

// ---- 16-bit text files ----

// The next unit of the stream by *order; 0xFFFF when fewer than two bytes
// remain. A byte-order mark read in the wrong order (0xFFFE) flips *order
// between 0 and 1 and is skipped; one in the right order (0xFEFF) is
// skipped. REQUIRES: order != nullptr.
uint16_t read_utf16_unit(FILE* stream, int* order);
// Writes u's two bytes in the given order. Returns u, or 0xFFFF when a byte
// cannot be written (the second byte is then not attempted).
uint32_t write_utf16_unit(uint16_t u, FILE* stream, int order);
// Writes every unit of the 0-terminated text, going on after a failed byte.
// Returns the result of the last byte write (-1 for a failure); for an empty
// text writes nothing and returns `order`.
int write_utf16_string(const uint16_t* text, FILE* stream, int order);

// ---- 0-terminated 16-bit texts ----

uint32_t wide_text_length(const uint16_t* text);
// Copies source with its 0 unit to destination. Returns 0.
int wide_text_copy(uint16_t* destination, const uint16_t* source);
// Copies source with its 0 unit over the 0 unit of destination; returns
// destination.
uint16_t* wide_text_append(uint16_t* destination, const uint16_t* source);
// A new text holding each byte of the zero-terminated byte text as a unit,
// then 0. Null when no memory. Caller frees with mem_free.
uint16_t* wide_text_of_bytes(const char* bytes);

#endif  // MVUNI_UTF8_UTF16_H
