// A small reader of Word binary documents (Word 2 to Word 97 and later)
// that takes the text straight from the file's bytes. The File Information
// Block (FIB) is expected at the start of sector 0 (2 to the power of byte
// 30 of the file); its text boundaries and story lengths delimit the
// document text and the stories, whose bytes are copied through a code page
// 1252 mapping (one byte per character; the piece table is not consulted).
// Fast-saved (complex) and encrypted files are refused, and so is a file
// whose bytes at the FIB position are no FIB (its Word stream is elsewhere).
//
// Thread-safety: no shared state.
#pragma once

#include <cstdint>

struct d_string;

// 1 when an object-information string of a Word document stands at its
// usual offset (2080 or 2112).
int is_word_document(const char* b, uint32_t n);
// 1 when the file is at least 9 bytes long and begins with a Word or
// compound-file signature.
int has_word_signature(const char* b, uint32_t n);
// The FIB position, or -1 (no signature, or 512 bytes or fewer).
int word_fib_offset(const char* b, int32_t n);
// 1 "Word 2", 2 "Word 5", 3 "Word 6", 4 "Word 7", 5 "Word 8"; 0 when the
// data holds no FIB.
int word_version(const char* b, int32_t n);
const char* word_version_name(int32_t code);
// The complex and encrypted flags of the FIB; nothing is written when there
// is no FIB or the flags lie beyond the data.
void word_file_flags(const char* b, int32_t n, int32_t* complex, int32_t* encrypted);
// 1 when the first four characters of `ext` are ".doc", in any case.
int is_doc_extension(const char* ext);
// Clears the given outputs (any may be null) and fills the document text and
// the stories (the macro story is never filled). 1, or 0 when refused.
int convert_word_to_text(d_string* text, d_string* footnotes, d_string* headers, d_string* macros,
                         d_string* annotations, d_string* endnotes, d_string* textboxes,
                         d_string* header_textboxes, const char* b, uint32_t n);
// Appends the main text alone (the document text range without the stories
// that follow it). 1, or 0 when refused.
int word_main_text(d_string* out, const char* b, uint32_t n);
// Appends the document text and then each non-empty story after a line
// feed; nothing when refused. Returns out's length.
uint64_t word_document_text(d_string* out, const char* b, uint32_t n);
// Appends `count` bytes through the code page 1252 mapping.
void append_word_text(d_string* out, const char* p, uint32_t count);
