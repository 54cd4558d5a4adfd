// Segmenting an HTML document: the document's bytes, of any encoding the
// character-set map serves, are stripped of their markup and cut into words
// by any word segmenter; the words go to a stream one a line.
//
// Output: each word as UTF-16 big-endian units followed by the unit 0x000A,
// in text order.
//
// Thread-safety: the segmenter and the map are only read; the call uses a
// state of its own.
#pragma once

#include <cstdint>
#include <cstdio>

struct chmap;
struct u_tokenizer_o;

// Converts `length` bytes (0: up to the zero byte) of `encoding` to UTF-16
// through `map` (UTF-8 needs none), then to UTF-8, strips the HTML
// (html_to_text with no reference blanked: "&nbsp;" stays the byte 0xA0),
// converts the text back to UTF-16 (a decoded reference, a single byte from
// 0x80 up, reads as its ISO 8859-1 character) and writes every word the
// segmenter gives. 1, or 0 after raising code 0 when the encoding is not served, memory
// ran out or the stream refused a write (the words written until then stay).
int segment_html_to_stream(FILE* stream, const char* bytes, uint32_t length, int32_t encoding,
                           const chmap* map, u_tokenizer_o* segmenter);
