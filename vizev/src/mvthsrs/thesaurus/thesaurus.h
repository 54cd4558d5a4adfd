// thesaurus: related-term lookups (synonyms, variants, expansions) for the
// category-rule tools, the spellers and question answering.
//
// A term is answered from three sources in a fixed order: the extended
// entries added from text, a classifier mapping a term to its class text,
// and a compiled text of entries found through a key index (an itext_o).
// The answer is one comma-separated text and its number of terms; excluded
// and kept terms filter it; an optional case semantics normalizes the term
// first.
//
// Extended text, one entry per line: "key,t1,t2" adds t1,t2 to key; the
// colon form "t1:t2:t3" makes each member a key of the others. The line's
// first comma or colon decides the form; other lines are ignored.
//
// Stream (write_thesaurus / read_thesaurus), little-endian words: type 30987,
// version 2 (1 is read too), the itext_o, the four separators, the maximum
// entry length, and in version 2 either 230983 and the case semantics or
// 100000000. A file for load_thesaurus holds one more word before the type
// (106); a file whose second word is 20398493 holds a classifier instead.
// doc/formats/thesaurus.md.
//
// References: count 0 on creation; holders that share the record add one
// (ref_take) and every holder releases with free_thesaurus.
//
// Thread safety: lookups on a finished thesaurus may run on several threads
// (each with its own result string); adding entries or filter terms is not
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct case_semantic;
struct classifier;
struct d_string;
struct hash_string;
struct itext_o;

inline constexpr uint32_t THESAURUS_TYPE = 30987;
// v1: text-and-index object, separators, maximum entry length.
// v2: adds the case semantics (230983 and its body, or 100000000).
inline constexpr uint32_t THESAURUS_VERSION = 2;
inline constexpr uint32_t THESAURUS_MIN_VERSION = 1;
inline constexpr uint32_t THESAURUS_CASE_MARK = 230983;
// Second word of a file that holds a classifier instead of a thesaurus.
inline constexpr uint32_t THESAURUS_CLASSIFIER_FILE = 20398493;

struct thesaurus {
  int32_t image_marker;  // 0, or -1 for a record cloned from an image
  int32_t refcount;
  itext_o* text;        // compiled entries, or null (counted reference)
  uint32_t max_length;  // characters read from one compiled entry
  uint8_t first_separator;
  uint8_t list_start;  // the related terms follow it
  uint8_t pad[2];
  uint32_t third_separator;
  uint32_t list_end;  // the related terms end before it
  hash_string* extended;
  hash_string* excluded;
  hash_string* kept;
  case_semantic* cs;  // or null (counted reference)
  classifier* cl;     // or null (counted reference)
};
static_assert(sizeof(thesaurus) == 72);
static_assert(offsetof(thesaurus, text) == 8);
static_assert(offsetof(thesaurus, max_length) == 16);
static_assert(offsetof(thesaurus, first_separator) == 20);
static_assert(offsetof(thesaurus, list_start) == 21);
static_assert(offsetof(thesaurus, third_separator) == 24);
static_assert(offsetof(thesaurus, list_end) == 28);
static_assert(offsetof(thesaurus, extended) == 32);
static_assert(offsetof(thesaurus, cs) == 56);
static_assert(offsetof(thesaurus, cl) == 64);

// A record holding one reference of each given object (text and case
// semantics may be null).
thesaurus* new_thesaurus(itext_o* text, int first_separator, int list_start, int third_separator,
                         int list_end, uint32_t max_length, case_semantic* cs);
// A record with no members.
thesaurus* new_empty_thesaurus();
// A count of 2 or more is decremented and nothing else happens. Otherwise
// (unless the record is an image clone) the text object and the three term
// tables are released, then the case semantics and the classifier, and the
// record is freed. Null is allowed.
void free_thesaurus(thesaurus* t);

// With a compiled path: load_thesaurus, then (when it gave one) the entries
// of the text file. Without one: an empty thesaurus filled from the text.
// Null with neither, or after raising code 0 "Unable to open %s." when the
// text cannot be opened, or when loading the compiled file failed.
thesaurus* load_extended_thesaurus(const char* compiled, const char* text);
// Null after raising code 0 "I can't open %s." or "Unknown file type.", or
// after the reader's message.
thesaurus* load_thesaurus(const char* path);
// Reads the stream at its type word. Null after raising code 0 "Unknown
// version." (a version other than 1 or 2), "Bad thesaurus data." (a
// truncated stream or a wrong type), or a member reader's message.
thesaurus* read_thesaurus(FILE* stream);
// Writes the stream form (version 2). Returns 1; 0 after raising code 0 "A
// thesaurus without compiled entries cannot be written." for a thesaurus
// made only from text, or when a write failed.
int write_thesaurus(FILE* stream, const thesaurus* t);

// Adds one line of extended text (see above). Whole items are compared when
// entries are merged: an item is appended unless the value already holds
// that item.
void add_entry_thesaurus(thesaurus* t, const char* line);
// Adds every line of the stream.
void add_entries_thesaurus(thesaurus* t, FILE* stream);
// Filter sets; empty terms are ignored.
void add_excluded_thesaurus(thesaurus* t, const char* term);
void add_kept_thesaurus(thesaurus* t, const char* term);
void add_excluded_file_thesaurus(thesaurus* t, FILE* stream);
void add_kept_file_thesaurus(thesaurus* t, FILE* stream);

// The number of related terms of `term`, left comma-separated in result; 0
// for none (result then not meaningful).
uint32_t lookup_thesaurus(d_string* result, const char* term, const thesaurus* t);
// For every input line "-> %s\n" with its related terms, or "OUT\n".
void lookup_file_thesaurus(FILE* out, FILE* in, const thesaurus* t);

// The compiled form of a set of entries (key, comma-separated related terms):
// entry texts "key" + list_start + terms + list_end in a Huffman-coded text
// and a unique-key index of their bit positions; maximum entry length the
// longest entry. Null when memory ran out.
thesaurus* compile_thesaurus(const std::vector<std::pair<std::string, std::string>>& entries,
                             int list_start, int list_end, case_semantic* cs);
// The extended entries of a thesaurus as (key, value) pairs, sorted by key.
std::vector<std::pair<std::string, std::string>> extended_entries_thesaurus(const thesaurus* t);

// ---- memory images ----
// Members in this order after the record (each on an 8-byte boundary):
// extended entries, excluded terms, kept terms (hash_string images), case
// semantics, classifier. The text-and-index object has no image form: the
// in-memory image leaves it out (the image answers from its other sources)
// and writing an image of a thesaurus that holds one raises code 0 "NOT
// IMPLEMENTED" (function "serialize_to_file_itext_o").
struct image_reloc;
struct plmr;
// Bytes of the image.
uint64_t size_thesaurus_serialized(const thesaurus* t);
// Lays the image out at destination (8-aligned, room for the size), member
// pointers holding addresses inside it. Returns the bytes used.
uint64_t relocate_thesaurus_serialized(void* destination, const thesaurus* t);
// Writes the image at the stream's position (a multiple of 8), member
// pointers holding file positions. Returns the bytes written, 0 on failure.
uint64_t write_thesaurus_serialized(FILE* stream, const thesaurus* t);
// A usable record (image marker -1) over the image record at `image`, every
// member rebased through r and checked; the record and the member wrappers
// come from the arena when one is given, else from the heap. Null after
// raising code 0 "Invalid memory image.\n" when a check fails. Release with
// free_thesaurus (the image itself stays with its owner).
thesaurus* clone_thesaurus_serialized(const void* image, const image_reloc* r, plmr* arena);
thesaurus* clone_thesaurus_serialized_heap(const void* image, const image_reloc* r);
// The record's memory: from the arena when one is given, else the heap.
thesaurus* alloc_thesaurus_serialized(uint64_t size, plmr* arena);
