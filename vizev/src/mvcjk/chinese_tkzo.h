// chinese_tkzo: the tokenizer-object kind (code 544590807) that cuts CJK or
// Thai text with a word segmenter. It converts the input (UTF-8 by default)
// to UTF-16 through its normalizer, runs the segmenter over it and reports
// each word as a token with byte offsets into the input, end inclusive; a
// word's end takes in the trailing bytes of its last character.
//
// Record stream (u32 little-endian, doc/formats/chinese_tkzo.md):
//   version 1: 544590807, 1, reference flag, index, then when the flag is 1
//   the encoding id, the segmenter code, the segmenter body and the chmap;
//   old layout (written when the compatibility date is before 20080129):
//   encoding id, dictionary-and-template segmenter body, chmap.
// Segmenter codes: 12354039 dictionary and template, 252342356 Japanese,
// 923874 Korean and 230498235 Thai (when this build holds them), and
// 32120324 / 89134133 for the plain and lattice Chinese kinds, so that every
// segmenter the writer takes reads back as its own kind; the writer refuses
// a segmenter that would not. A Korean segmenter read from a record cuts
// Hangul words into morpheme spans (its split option is set), as an index
// needs its words.
//
// References: a record is shared by the objects that hold it (count and
// owner); chinese_tkzo_free releases one reference. Each token record keeps
// the segmentation state of the text it walks; a state left behind by an
// unfinished walk is released by the next first_token or by free_token.
//
// Thread safety: a record is read-only while tokens walk over it; each token
// record serves one walk at a time.
#pragma once

#include <cstdint>
#include <cstdio>

struct chmap;
struct d_int;
struct d_string;
struct d_ustring;
struct token;
struct tokenizer_o;
struct u_tokenizer_o;
struct u_tokenizer_state;

inline constexpr uint32_t CHINESE_TKZO_KIND = 544590807;
inline constexpr uint32_t CHINESE_TKZO_VERSION = 1;  // v1: reference flag, segmenter code
inline constexpr uint32_t CHINESE_TKZO_V1_DATE = 20080129;
inline constexpr int32_t CHINESE_TKZO_UTF8 = 85;

struct chinese_tkzo {
  int32_t refcount;
  int32_t owner;
  u_tokenizer_o* segmenter;
  chmap* normalizer;
  uint32_t encoding;  // 0: UTF-8
};

struct chinese_tkzo_buffer {
  d_ustring* utf16;
  d_int* offsets;  // byte offset of each unit, then the byte length
  u_tokenizer_state* state;
  d_string* tag;
};

// An empty object of the kind (no record). Null when memory ran out.
tokenizer_o* chinese_tkzo_new();
// The object over a record (one reference of the record goes to it).
tokenizer_o* chinese_tkzo_new_with(chinese_tkzo* record);
// A zero-filled record. Null when memory ran out.
chinese_tkzo* chinese_tkzo_alloc();
// The record takes the segmenter and the chmap over (it releases them).
void chinese_tkzo_set_segmenter(chinese_tkzo* record, u_tokenizer_o* segmenter);
// The same on an object of the kind (a record is made, count 1, when it
// has none). 1, or 0 for an object of another kind or when memory ran out
// (the segmenter then stays the caller's).
int set_segmenter_chinese_tkzo(tokenizer_o* tokenizer, u_tokenizer_o* segmenter);
void chinese_tkzo_set_normalizer(chinese_tkzo* record, chmap* normalizer);
void chinese_tkzo_set_encoding(chinese_tkzo* record, uint32_t id);
// Nothing for another owner; drops a count of 2 or more; else releases the
// segmenter and the normalizer and frees the record. Null is ignored.
void chinese_tkzo_free(chinese_tkzo* record, int32_t owner);

// Reads a record at its first word. Returns a new record (count 0) or, for
// a record the stream already held, that record (the holder takes its
// count either way, as the object's read slot does), or null after raising
// code 0: "Unknown version (%u)\n",
// "utkzo file is not supported\n" (a segmenter code outside the list),
// "Incorrect file type (%u)\n", or what the segmenter's or chmap's reader
// raised (a truncated record is refused the same way).
chinese_tkzo* read_chinese_tkzo(FILE* stream);
// Writes the record (layout by the compatibility date). 1, or 0 after a
// failed write or after raising code 0 "utkzo file is not supported\n" for a
// segmenter that would not read back as its kind, or for a record without
// segmenter or normalizer.
int write_chinese_tkzo_record(const chinese_tkzo* record, FILE* stream);
// u32 544590807 (the kind code the object's read slot takes), then the
// record as write_chinese_tkzo_record writes it. 1, or 0 as there.
int write_chinese_tkzo(FILE* stream, const chinese_tkzo* record);

// Walk over a NUL-terminated text in the record's encoding: 1 and the token
// filled, or 0 when there is no (further) word.
int chinese_tkzo_first_token(chinese_tkzo* record, token* t, const char* text);
int chinese_tkzo_next_token(chinese_tkzo* record, token* t, const char* text);

// Writes a tokenizer-object file holding a chinese_tkzo over the segmenter
// file and the chmap (UTF-8 input): words 0, 8872393, 544590807, then the
// object's write slot. Returns 1, or 0 after raising code 0 "Can't open tkzo
// to write\n", the segmenter loader's error or the writer's; no partial file
// stays. The chmap stays the caller's.
int write_tkzo_file(const char* path, const char* segmenter_path, chmap* normalizer);

// Registers the tokenizer kinds of this library (chinese_tkzo, unitok and
// the dictionary-and-template tokenizer) with the tokenizer registry. Safe
// to call any number of times from any thread.
void register_cjk_tokenizer_kinds();

// Opens a tokenizer-object file of any kind the engine reads (the CJK kinds
// included): checks the second header word (8872393), then
// read_any_tokenizer_o. Null after raising code 0 "I can't open %s.",
// "Unknown file type in %s." (the file closed) or the reader's error. Caller owns the
// object (free_tokenizer_o).
tokenizer_o* load_cjk_tokenizer_o(const char* path);
