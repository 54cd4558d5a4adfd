// HTML to text in one pass, for the document parse and for "html" files.
//
// Script and style elements ("<script", "<SCRIPT", "<style", "<STYLE" up to
// the first "</script>", "</SCRIPT>", "</style>" or "</STYLE>", whichever
// began it) and comments are dropped; "<b>", "</b>" and "<\b>" vanish; an
// exact block tag (html_tag_class.h) becomes a line feed, with a period
// before it on request; any other tag is dropped through its first '>' and
// becomes a line feed when it is a line-break tag, else one blank (none
// after a blank). A line feed or carriage return before another one, a
// letter or a digit becomes a blank (none after a blank). Character
// references are decoded (html_entity.h). Nothing nests and nothing is
// looked at twice: a construct that is not closed swallows the rest of the
// text. Every other byte is copied, so UTF-8 stays UTF-8.
//
// With `meta`, the value of a keyword or description meta tag (name before
// a double-quoted content attribute) is written, decoded, as a line.
//
// Thread-safety: no shared state; one output per call.
#pragma once

#include <cstdint>

struct d_string;
struct pool_set;

// Converts the NUL-terminated `text` into `out`, written from its first
// byte and ended by a NUL (its length becomes the larger of its former
// length and the bytes written). `blank_table` (256 bytes, may be null)
// turns decoded characters into blanks in single-byte mode. `limit` (0 for
// none) stops the conversion once the output holds that many bytes, and
// then completes the ASCII word in progress. `utf8` chooses how decoded
// characters are written; `period` puts "." before the line feed of an exact
// tag. `pools` is the caller's pool set; the conversion needs no work
// object from it.
void html_to_text_content(d_string* out, const char* text, const uint8_t* blank_table, int32_t meta,
                          pool_set* pools, uint32_t limit, int32_t utf8, int32_t period);
// html_to_text_content with single-byte characters and periods.
void html_to_text_latin1(d_string* out, const char* text, const uint8_t* blank_table, int32_t meta,
                         pool_set* pools, uint32_t limit);
