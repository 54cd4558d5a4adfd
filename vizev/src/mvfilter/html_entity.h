// HTML character references: the named entities of HTML 4.01 (its Latin-1,
// symbol and special sets) and "apos", each with or without its final
// semicolon, and decimal and hexadecimal numeric references.
//
// Names are matched case-sensitively. For the letter after the '&', every
// form with a semicolon is tried before every form without one; among the
// forms without, a name that begins another is tried after it (so "&sup2"
// is not "&sup" and '2'), except that "not" comes before "notin": "&notin"
// without its semicolon is U+00AC followed by "in".
//
// A numeric reference takes one or more digits and the ';' right after
// them when there is one. A value that is no Unicode scalar value (a
// surrogate, above U+10FFFF, or too large to count) decodes to U+FFFD.
//
// Output modes: UTF-8 (one to four bytes), or one byte for code points up
// to 255 with a blank for larger ones and for those whose entry in the
// caller's 256-byte blank table is non-zero.
//
// Thread-safety: no shared state; tables are only read.
#pragma once

#include <cstdint>

struct d_string;

// The reference at `text` (which points at its '&'): the decoded bytes in
// `bytes` (NUL included for the code point 0), their count in `*written`
// and the length of the reference in the text in `*consumed`. 0 when no
// reference begins there (nothing is written). `blank_table` may be null.
// Reads `text` only up to its first NUL.
int decode_html_entity_bytes(const char* text, char bytes[4], uint32_t* written, uint32_t* consumed,
                             const uint8_t* blank_table, int32_t utf8);

// Clears `out` and decodes the reference at `text` into it. Returns 1 and
// stores the reference's length through `consumed`; or returns 0, writes the
// first byte of the text and stores 1.
int decode_html_entity(d_string* out, const char* text, uint32_t* consumed,
                       const uint8_t* blank_table, int32_t utf8);
// decode_html_entity in single-byte mode.
int decode_html_entity_latin1(d_string* out, const char* text, uint32_t* consumed,
                              const uint8_t* blank_table);
