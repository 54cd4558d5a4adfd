// UTF-8 and ISO-8859-1 conversion.
//
// Morphological dictionaries and the character-set maps work on ISO-8859-1
// text (one byte per character, the byte being the code point). These
// helpers convert UTF-8 to ISO-8859-1, replacing what does not fit by a
// space, and back, for whole texts, optionally recording positions.
//
// Reading a UTF-8 character for ISO-8859-1 output is looser than the UTF-16
// decoder: continuation bytes are only tested for being non-zero (so C3 41 is
// read as one character, 0xC1). A character is not convertible when its lead
// byte is a continuation byte or 0xF0-0xFF, when a needed byte is zero or
// lies beyond the byte count, or when its code is 256 or more; it gives one
// space and reading advances by one byte only (so the euro sign gives three
// spaces).
//
// Position maps (d_int, grown as needed):
//   character-to-byte offsets (UTF-8 to ISO-8859-1): entry i = offset in the
//     input of the character that gave output byte i; entry (output length) =
//     input bytes consumed;
//   byte-to-character map (ISO-8859-1 to UTF-8): entry j = index of the input
//     byte that produced output byte j.
//
// Outputs are emptied first and end with a zero byte. Results are the number
// of bytes produced unless stated. No errors are raised; when an output
// cannot grow the conversion returns 0 with the output empty.
//
// Thread-safety: pure functions.
#ifndef MVUNI_LATIN1_H
#define MVUNI_LATIN1_H

#include <cstdint>

struct d_string;
struct d_int;

// The ISO-8859-1 code of the character at p and its length in *length; for a
// character that is not convertible *length is 0 and the result 32 (space).
// REQUIRES: p points into a zero-terminated text.
int utf8_char_to_latin1(uint32_t* length, const char* p);

uint64_t utf8_to_latin1_d_string(d_string* out, const char* text);
uint64_t utf8_to_latin1_offsets_d_string(d_string* out, d_int* offsets, const char* text);
// n bytes of input (n == 0: up to the zero byte); never reads past them.
uint64_t utf8_to_latin1_len_offsets_d_string(d_string* out, d_int* offsets, const char* text,
                                             uint32_t n);
// REQUIRES: buffer holds strlen(text) + 1 bytes.
uint64_t utf8_to_latin1_buffer(char* buffer, const char* text);

// The code point of the code page 1252 byte c (0x80-0x9F: the page's own
// characters, its five unassigned bytes as themselves; any other byte as in
// ISO-8859-1).
uint32_t cp1252_code_point(unsigned char c);

uint64_t latin1_to_utf8_d_string(d_string* out, const char* text);
uint64_t latin1_to_utf8_byte_map_d_string(d_string* out, d_int* map, const char* text);
// Exactly n bytes (a zero byte among them stays a zero byte); n == 0: up to
// the zero byte.
uint64_t latin1_to_utf8_len_byte_map_d_string(d_string* out, d_int* map, const char* text,
                                              uint32_t n);
// Returns the input position just past the terminating zero.
// REQUIRES: buffer holds 2 * strlen(text) + 1 bytes.
const char* latin1_to_utf8_buffer(char* buffer, const char* text);

#endif  // MVUNI_LATIN1_H
