// Case mapping: changes the case of UTF-8 text character by character
// through two tables indexed by 16-bit unit, a lower table (the simple
// lower-case mapping of the Unicode character data) and a title table (the
// simple title-case mapping).
//
// TERMSIFT loads "case_mapping.bin" and lowers every term through it;
// tokenizer files, concept sets, category rule sets and query spellers embed
// one (read_case_mapping) or name one to load.
//
// Tables: entry u (0..65535) holds in its low 16 bits the unit that u maps
// to; 0 means u is unchanged. Tables made here hold 70,000 entries; entries
// from 65536 up are never consulted. Only the Basic Multilingual Plane is
// mapped, one unit to one unit. The formats (stream body, stand-alone file,
// memory image) are in doc/formats/case_mapping.md.
//
// Ownership: the record carries an owner id and a reference count (owner
// first). free_case_mapping with the matching owner drops one holder and
// frees at the last. A record made from an image has owner -1.
//
// Thread-safety: a loaded case mapping is read-only and may be mapped from
// any number of threads; the count and freeing are not synchronised.
#ifndef MVUNI_CASE_MAPPING_H
#define MVUNI_CASE_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_int;
struct d_string;
struct plmr;
struct image_reloc;

// Type code of the case mapping body and of its stand-alone file.
inline constexpr uint32_t CASE_MAPPING_TYPE = 442112;
// Number of entries of the tables made here.
inline constexpr uint32_t CASE_MAPPING_TABLE_SIZE = 70000;

struct case_mapping {
  int32_t owner;  // owner id (first: the reverse of the engine header)
  uint32_t refcount;
  d_int* lower;  // simple lower-case mapping
  d_int* title;  // simple title-case mapping
};
static_assert(sizeof(case_mapping) == 24);
static_assert(offsetof(case_mapping, lower) == 8 && offsetof(case_mapping, title) == 16);

// A record with owner 0, count 0 and two zero-filled tables of 70,000
// entries. Null when no memory. Release with free_case_mapping(m, 0).
case_mapping* new_case_mapping();

// Builds a case mapping from a Unicode character data file (UnicodeData.txt
// layout: fields 0, 13 and 14 of each line whose code field has four
// hexadecimal digits). Raises code 0 "Unable to open %s." and returns null
// when the file cannot be opened; raises code 0 "Incorrect format in \"%s\"."
// for a bad code field (the value 0 is then used and the build goes on).
case_mapping* load_from_txt_case_mapping(const char* path);

// Opens a stand-alone file (an unchecked word, 442112, then the body) and
// reads it. Raises code 0 and returns null: "Unable to open %s." (missing
// file), "Incorrect file type in %s." (second word not 442112), or the
// messages of read_case_mapping.
case_mapping* load_case_mapping(const char* path);
// Reads a body at its first word (442112). Returns a new record (owner 0,
// count 0), or null after raising code 0 "Incorrect file type." when the
// type word is wrong or a table is truncated or has fewer than 65,536
// entries.
case_mapping* read_case_mapping(FILE* stream);
// Writes the body. Returns 1, or 0 on a write error.
int write_case_mapping(FILE* stream, const case_mapping* m);
// Writes a stand-alone file (106, 442112, body) at path. Returns 1, or 0
// after raising code 0 "Unable to open %s." (or on a write error).
int save_case_mapping(const char* path, const case_mapping* m);

// Nothing unless owner equals the record's owner; then frees the tables and
// the record when the count is 0 or 1, else decrements the count. For a
// record wrapped from an image on the heap (owner -1, no pool) the call with
// owner -1 frees the three wrapper records, never the image bytes; a record
// wrapped into a pool goes with its pool and must not be passed here.
void free_case_mapping(case_mapping* m, int32_t owner);

// Maps the zero-terminated UTF-8 text through the lower (title) table into
// out (overwritten; ends with a zero byte). A byte that is not valid UTF-8 is
// looked up as the unit of its own value. Returns 1 (0 when out cannot grow).
int map_utf8_case_mapping(d_string* out, const char* text, const case_mapping* m);
int map_utf8_title_case_mapping(d_string* out, const char* text, const case_mapping* m);

// ---- memory image (24-byte record, then the lower and title d_int images)
uint64_t size_case_mapping_image(const case_mapping* m);
// Lays the image out at buffer (8-aligned, size_case_mapping_image bytes);
// the table fields hold addresses inside the buffer. Returns the bytes used.
uint64_t copy_case_mapping_image(void* buffer, const case_mapping* m);
// Writes the image at the stream's position (a multiple of 8); the table
// fields hold file positions. Returns the bytes written, 0 on failure.
uint64_t write_case_mapping_image(FILE* stream, const case_mapping* m);
// A record wrapped from the image record at `record`: owner -1, tables
// wrapped in place (checked against the reloc's bounds; a table with fewer
// than 65,536 entries is refused). Null after raising code 0
// "Invalid memory image.\n" when a check fails.
case_mapping* offset_pointers_case_mapping(const void* record, const image_reloc* r);
case_mapping* offset_pointers_case_mapping_with_plmr(const void* record, const image_reloc* r,
                                                     plmr* pool);

#endif  // MVUNI_CASE_MAPPING_H
