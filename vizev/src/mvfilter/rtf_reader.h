// The body text of an RTF document in memory: a group-state machine over
// braces and control words. Control words act as characters ("\par" a line
// feed, "\tab" a tab, the escaped braces and backslash), destinations that
// are skipped (document information, font, colour and style tables,
// headers, footers, footnotes, pictures, index and table-of-contents
// entries), ignored formatting properties, or specials: "\binN" (N raw
// bytes follow), "\'hh" (one byte in hexadecimal) and "\*" (skip the
// destination that follows when its keyword is unknown). A Unicode escape
// "\uN" writes a Latin-1 character as its byte and drops the fallback
// characters that follow it ("\ucN" of them, 1 unless set, kept per
// group); for a character beyond Latin-1 the fallback is written instead.
// Unknown control words are ignored. Bytes are copied without code-page conversion, except
// 0x00, 0x07, 0x08, 0x0B and 0x0C, which are dropped; source line ends are
// dropped.
//
// A control word longer than 43 letters, or a parameter longer than 19
// digits, is read whole, but only its first letters or digits count.
//
// Thread-safety: no shared state.
#pragma once

#include <cstdint>

struct d_string;

// Clears `out`, parses the first `size` bytes of `data` into it and returns
// its length. A parse that fails leaves `out` empty: a "}" without an open
// group, groups left open at the end, an invalid hexadecimal digit after
// "\'", data that ends inside a control word, or no memory.
uint64_t convert_rtf_buffer_to_text(d_string* out, const char* data, uint32_t size);
// The same text in UTF-8: each byte of the text is a character of the code
// page that "\ansicpgN" names (1252 when there is none, or when the C
// library's iconv does not know it; the two bytes of a double-byte code
// page's character are one character, a byte the code page does not map is
// U+FFFD), and a Unicode escape "\uN" writes its character whatever it is
// (a UTF-16 surrogate pair as one character, a lone surrogate as U+FFFD),
// its fallback characters dropped. A font's "\fcharsetN" is not read (the
// font table is skipped). Same failures.
uint64_t convert_rtf_buffer_to_utf8(d_string* out, const char* data, uint32_t size);
