// Escaping of text for XML character data and attribute values, and the
// one-level decoding of the four entities the escaper writes.
//
// All functions work on bytes: multi-byte UTF-8 sequences pass through
// unchanged. Outputs are d_strings of the caller.
#pragma once

#include <cstdint>

struct d_string;

// Appends the escaped text to out without clearing it: '"' becomes "&quot;",
// '&' "&amp;", '<' "&lt;", '>' "&gt;", and '\'' "&apos;" when escape_apos
// is nonzero (otherwise it is copied). length -1 means up to the zero byte.
void xml_escape_append(const char* text, int32_t length, int escape_apos, d_string* out);
// Clears out and writes the escaped text (apostrophes copied). Returns the
// buffer of out.
char* xml_escape(const char* text, d_string* out);
// As xml_escape, and apostrophes become "&apos;".
char* xml_escape_apos(const char* text, d_string* out);
// Clears out and decodes "&amp;", "&lt;", "&gt;" and "&quot;" in one
// left-to-right pass; every other byte (also the '&' of "&apos;" and of
// numeric references) is copied. Returns the buffer of out.
char* xml_unescape(const char* text, d_string* out);
