// The extended case semantic: a case semantic whose byte table works in one
// encoding (the table encoding), made usable for texts in another (the text
// encoding) through a character-set map. A text is converted into the table
// encoding, lower-cased byte by byte there and converted back.
//
// File body: 29347923, version 1, the case semantic (its own record, type
// word first), the table encoding, the text encoding, the character-set map
// (its own record). Tag dictionaries carry one.
//
// Thread safety: a read or built record is read-only; lower-casing writes
// only the caller's strings.
#pragma once

#include <cstdint>
#include <cstdio>

struct case_semantic;
struct chmap;
struct d_string;

inline constexpr uint32_t CASE_SEMANTIC_EXT_TYPE = 29347923u;
inline constexpr uint32_t CASE_SEMANTIC_EXT_VERSION = 1u;

struct case_semantic_ext {
  int32_t refcount;
  int32_t owner;
  case_semantic* cs;        // one reference held
  uint32_t table_encoding;  // the encoding the byte table works in
  uint32_t text_encoding;   // the encoding of the texts handed in
  chmap* map;               // one reference held; may be null when no
                            // conversion needs one (Latin-1 <-> UTF-8)
};

// A record holding both objects (each count raised). Null when no memory.
case_semantic_ext* new_case_semantic_ext(case_semantic* cs, chmap* map, uint32_t table_encoding,
                                         uint32_t text_encoding);
// Owner-first: another owner changes nothing; a count of 0 or 1 releases the
// case semantic and the map and frees the record; else the count drops.
void free_case_semantic_ext(case_semantic_ext* x, int32_t owner);
// Null after raising code 0 "Incorrect file type" or "Unknown version", or
// after a part's reader failed (its own message).
case_semantic_ext* read_case_semantic_ext(FILE* stream);
// Opens path ("rb") and reads the body; null when it cannot be opened.
case_semantic_ext* load_case_semantic_ext(const char* path);
// 1, or 0 when a write failed (the map writer refuses incomplete maps).
int write_case_semantic_ext(FILE* stream, const case_semantic_ext* x);

// Lower-cases text given in `encoding` into out; work is scratch. A text
// that cannot be converted into the table encoding is left as the
// conversion left it; one that cannot be converted back raises code 0
// "unable to map back".
void tolower_all_brute_case_semantic_ext(d_string* out, const char* text, uint32_t encoding,
                                         const case_semantic_ext* x, d_string* work);
// The same for a text in the record's text encoding.
void tolower_case_semantic_ext(d_string* out, const char* text, const case_semantic_ext* x,
                               d_string* work);
