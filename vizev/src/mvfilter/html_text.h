// The small HTML to text converter of the CJK analyzers and index building,
// and the blank table that both HTML converters read.
//
// html_to_text knows no tag list: script and style elements and comments
// are dropped, "<b>", "</b>" and "<\b>" vanish, exactly "<br>", "<tr>",
// "<td>", "<\tr>" and "<\td>" become a line feed, and every other tag one
// blank (none after a blank). "<META NAME=keywords CONTENT=" (also with the
// name in quotes) writes the rest of the tag unchanged. A collected
// document's header ("__KESTRUNE DOC " through "__CONTENT" and a line feed)
// and its end marker ("__ENDCONTENT" and a line feed) are dropped. The
// references of mvcl/html_strip.h (the ISO 8859-1 names and "&#ddd;")
// become one byte, or a blank where the blank table says so. Everything
// else is copied, white space included. A construct that is not closed
// ends the conversion.
//
// Thread-safety: no shared state; a blank table is only read.
#pragma once

#include <cstdint>

#include "mvcl/html_strip.h"

struct d_string;

// The blank table: one byte per character code; non-zero turns a decoded
// reference to that code into a blank.
using html_text_state = html_ref_flags;

// The default table (mem_alloc; release with mem_free): only the no-break
// space (160) is blanked. Null when no memory.
html_text_state* new_html_text_state();

// html_to_text_n over the whole NUL-terminated text.
void html_to_text(d_string* out, const char* text, int32_t reserved,
                  const html_text_state* blank_table, int32_t meta);
// Converts the first `length` bytes of `text` (100000000: up to its NUL; a
// NUL must follow the converted bytes in any case) into `out`, which the
// caller passes empty; it is ended by a NUL and its length is the bytes
// written. `reserved` has no effect. With `meta`, the keyword and
// description values of meta tags (name before a double-quoted content
// attribute) are written, decoded, into the text.
void html_to_text_n(d_string* out, const char* text, uint32_t length, int32_t reserved,
                    const html_text_state* blank_table, int32_t meta);
// Copies the NUL-terminated `src` into `dst`, decoding each reference, and
// returns the byte after the last one written (no NUL is written). `dst`
// needs room for the length of `src`.
char* decode_html_entities(char* dst, const char* src, const html_text_state* blank_table);
