// The RTF token filter: a reader of RTF-like data that needs no real parse.
// The data is cut at braces, blanks and line ends; runs of text tokens
// joined by blanks are kept between control words. A run after "\title" or
// "\author" becomes the document's title or author; any other run that is
// not matched by the pattern set and passes the bigram check is appended
// with a line feed. A run that is open at the end of the data is handled
// like any other.
//
// Thread-safety: no shared state.
#pragma once

#include <cstdint>

struct bigram_table;
struct d_string;
struct doc_meta;
struct fpat;

// Appends the kept runs of the first `size` bytes of `data` (changed in
// place: separators become NUL bytes) to `out`; `meta` (may be null)
// receives title and author, and `pattern` (may be null) drops the runs it
// matches. Returns the bytes appended.
uint32_t convert_rtf_to_text(d_string* out, const fpat* pattern, const bigram_table* bigram,
                             doc_meta* meta, char* data, uint32_t size);
// `out` becomes the run without its control words: "\\" gives one
// backslash, any other backslash drops everything up to the next blank.
void strip_rtf_control_words(d_string* out, const char* run);
