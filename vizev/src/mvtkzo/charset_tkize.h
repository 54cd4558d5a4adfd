// charset_tkize: the character-set tokenizer (kind 3837483), the engine's
// default tokenizer. A token is a maximal run of bytes that belong to a set:
// a 256-entry byte table (a byte of 0x80 or above always belongs to tokens,
// so UTF-8 characters stay whole), or, in the UTF-8 form, an automaton over
// listed characters that either separate tokens (final type 1) or are tokens
// of their own (final type 2).
//
// Built from a character-set description (gram_tokenizer.h's notation), from
// character files, or read from its binary section (doc/formats/tokenizer_o.md).
// Both forms can be imaged (image_size / copy_image / serialize_to_file and
// relocation): the UTF-8 form carries its automaton as an object image of
// its own (a word-list automaton packed into the direct-access kind), which
// records the base it was laid out at and is rebuilt against it.
//
// Thread safety: a built, loaded or relocated tokenizer is read-only and may
// be walked by several threads, each with its own token record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct image_reloc;
struct plmr;
struct token;
struct tokenizer_o;

// v1: the table only (written when the compatibility date is before
//     20081020); v2: the table flag, the table when flagged, the automaton.
inline constexpr uint32_t CHARSET_TKIZE_VERSION = 2;

struct charset_tkize {
  int32_t refcount;
  int32_t owner;        // -1 for a record rebuilt from an image
  uint8_t* table;       // 256 bytes; nonzero: the byte belongs to tokens
  uint32_t table_flag;  // 1 when the table is in use
  uint32_t in_pool;     // 1 for a relocated record taken from a pool (0 in images)
  FSOBJECT* automaton;  // the UTF-8 form, or null
};
static_assert(sizeof(charset_tkize) == 32);
static_assert(offsetof(charset_tkize, table) == 8 && offsetof(charset_tkize, table_flag) == 16 &&
              offsetof(charset_tkize, automaton) == 24);

// A record with a zeroed table, table flag 1 and no automaton. Null when
// memory ran out.
charset_tkize* alloc_charset_tkize();
// Count below 2 frees the record, its table and automaton; else the count
// drops by one when the owner matches.
void free_charset_tkize(charset_tkize* c, int32_t owner);
// A record whose table is parsed from the description; null after the
// parser refused it.
charset_tkize* new_charset_table(const char* description);
// The letters, digits and bytes 128-255.
charset_tkize* default_charset_tkize();
// The file builders. Null after raising "Unable to open %s.".
charset_tkize* init_from_fcharset_tkize(const char* path);
charset_tkize* init_from_file_fcharset_tkize(const char* path);
charset_tkize* init_from_file_charset_utf8_tkize(const char* path);

// The binary section. Null after raising "Unknown type", "Unknown object
// version." or "Invalid character-set tokenizer data.".
charset_tkize* read_charset_tkize(FILE* stream);
// 1, or 0 when a write failed.
int write_charset_tkize(FILE* stream, const charset_tkize* c);

// A tokenizer object for the record (adding a reference when its owner is
// 0). Null when memory ran out.
tokenizer_o* wrap_charset_tkize(charset_tkize* c);
tokenizer_o* new_charset_tkize(charset_tkize* c);
// The registry's constructor (an empty object ready for its read slot).
tokenizer_o* new_empty_charset_tkize(plmr* pool);
// Rebuilds an object from its image (registry relocation).
tokenizer_o* offset_pointers_charset_tkize_with_plmr(const void* image, const image_reloc* r,
                                                     plmr* pool);

// The byte table of a tokenizer object of this kind in its table form, or
// null for the UTF-8 form, another kind or null. Its tokens are then the
// maximal runs of bytes b with b >= 0x80 or table[b] != 0, a NUL ending the
// text: a scan may start at any byte outside the runs and gives the same
// tokens from there on as a scan from the text's start.
const uint8_t* run_table_charset_tkize(const tokenizer_o* tokenizer);

// Counted scans (the limit in bytes of text).
int first_token_count_charset_tkize(tokenizer_o* tokenizer, token* t, const char* text,
                                    uint32_t limit);
int next_token_count_charset_tkize(tokenizer_o* tokenizer, token* t, const char* text,
                                   uint32_t limit);
